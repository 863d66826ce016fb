#pragma once

#include <oxa/rtl/string.h>

namespace zorv {

/// `S-1-5-21-...` of the user whom the thread impersonates, or else of the process's. Throws `ZorvppException`.
oxa::types::wstring_t GetCurrentUserSidString();

} // namespace zorv
