#pragma once

#include <oxa/rtl/string.h>
#include <zorv/result.h>

#include <windows.h>

namespace zorv {

/// In lower case, without braces. Throws `ZorvppException` with `failureCode`.
oxa::types::wstring_t UuidText(GUID uuid, ResultCode failureCode);

} // namespace zorv
