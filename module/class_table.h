#pragma once

#include <oxa/rtl/module.h>

namespace zorv {

/// Null for a class that the library does not publish.
oxa::IObjectFactory* FindObjectFactory(oxa::ClassId classId) noexcept;

} // namespace zorv
