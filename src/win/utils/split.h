#pragma once

#include <string_view>
#include <vector>

namespace zorv {

/// The pieces between the separators, the empty ones too: never fewer than one. They point into `text`.
std::vector<std::wstring_view> Split(std::wstring_view text, wchar_t separator);

} // namespace zorv
