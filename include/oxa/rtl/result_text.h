#pragma once

#include <oxa/rtl/result.h>
#include <oxa/rtl/string.h>

namespace oxa {

const wchar_t* GetGeneralResultText(ResultCode code) noexcept;
const wchar_t* GetPlatformResultText(ResultCode code) noexcept;

/// The text of any code, from the table of its facility.
types::wstring_t GetResultCodeText(ResultCode code);

} // namespace oxa
