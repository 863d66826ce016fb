#pragma once

// User paths as text: nothing here looks at a disk.

#include <oxa/rtl/string.h>

namespace zorv {

/// Turns off the limit on a path's length, and all parsing of what follows.
constexpr std::wstring_view LongPathPrefix = L"\\\\?\\";

constexpr bool IsPathSeparator(wchar_t character) noexcept {
    return character == L'\\' || character == L'/';
}

/// Returns the text before the last backslash; `name` gets the text after it, or all of a path that has none.
oxa::types::wstring_t SplitPath(std::wstring_view path, oxa::types::wstring_t& name);

/// Leaves a path that ends with either separator as it is.
oxa::types::wstring_t& AppendBackslash(oxa::types::wstring_t& path);

/// The length of the root of a path that begins with two backslashes: `\\server\share`, `\\?\UNC\server\share`,
/// `\\?\C:\` or `\\?\GLOBALROOT`.
size_t SkipPathRoot(std::wstring_view path) noexcept;

/// Keeps the root, drops empty and "." components, resolves ".." and joins the rest with backslashes. A ".." that has
/// nothing to remove stays.
oxa::types::wstring_t& NormalizePath(oxa::types::wstring_t& path);

/// The length of a drive's name alone, as in "C:a", which names a file of that drive's current folder.
inline constexpr size_t DriveRelativeRootLength = 2;
bool IsDriveRelative(std::wstring_view path) noexcept;

} // namespace zorv
