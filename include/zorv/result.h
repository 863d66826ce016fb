#pragma once

#include <oxa/rtl/object.h>

namespace zorv {

using oxa::ResultCode;
namespace result = oxa::result;

} // namespace zorv
