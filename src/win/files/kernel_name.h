#pragma once

// Matching the names of kernel devices. Only the case of 'A' to 'Z' is ignored, whatever the locale.

#include <algorithm>
#include <string_view>

namespace zorv {

constexpr std::wstring_view DevicePrefix = L"\\Device\\";
/// Makes a user path of the kernel name that follows it.
constexpr std::wstring_view GlobalRoot = L"\\\\?\\GLOBALROOT";

constexpr bool IsAsciiDigit(wchar_t character) noexcept {
    return character >= L'0' && character <= L'9';
}

constexpr bool StartsWithName(std::wstring_view text, std::wstring_view name) noexcept {
    const auto fold = [](wchar_t character) {
        return character >= L'A' && character <= L'Z' ? character - L'A' + L'a' : character;
    };
    return std::ranges::equal(text.substr(0, name.size()), name, {}, fold, fold);
}

/// `name`, and then a backslash.
constexpr bool StartsWithComponent(std::wstring_view text, std::wstring_view name) noexcept {
    return text.size() > name.size() && text[name.size()] == L'\\' && StartsWithName(text, name);
}

} // namespace zorv
