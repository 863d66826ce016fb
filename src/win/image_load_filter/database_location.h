#pragma once

namespace zorv::image_load_filter {

// The host's storage service takes narrow names with the root spelled out; the registry itself takes wide ones.

constexpr const char* DatabaseKeyPath = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\zorv\\Parameters";
constexpr const wchar_t* DatabaseSubkey = L"System\\CurrentControlSet\\Services\\zorv\\Parameters";

constexpr const char* DatabaseValueName = "ImageControlDatabase";

} // namespace zorv::image_load_filter
