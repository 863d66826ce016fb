#pragma once

// The forms in which the early-launch driver meets the names of drivers.

#include <zorv/name_mapper.h>

#include <locale>
#include <string>
#include <string_view>

namespace zorv::driver_load_filter {

/// Turns a kernel path inside the Windows directory into an upper-case one that begins with "\SYSTEMROOT". Throws for
/// any other path, unless it begins so already, and for one with a component such as "..", "." or "a.sys.".
void CheckPathUnderSystemDirectory(IFileNameMapper& mapper, std::wstring& path);

/// Whether a component of the path ends in a dot or a space, as "..", "." and "a.sys." do: Windows forms no name that
/// the driver sees so, and such a rule never matches.
bool HasComponentWindowsChanges(std::wstring_view path) noexcept;

void NormalizeServiceName(const std::locale& locale, std::wstring& name);

} // namespace zorv::driver_load_filter
