#pragma once

// What the two users of the mouse filter share.

namespace zorv::secure_mouse {

constexpr const wchar_t* FilterService = L"zqmouflt";
constexpr const char* SwitchingFailed = "QRT_ZQMouFlt_SetCapturingState failed";

} // namespace zorv::secure_mouse
