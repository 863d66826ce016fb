#include "utils/os_version.h"

#include <windows.h>

#include <optional>

namespace zorv {
namespace {

std::optional<OsVersion> LoadOsVersion() noexcept {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)))
        return std::nullopt;
    return OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.wServicePackMajor};
}

} // namespace

ResultCode GetCachedOsVersion(OsVersion& version) noexcept {
    static const std::optional<OsVersion> OsVersionCache = LoadOsVersion();
    if (!OsVersionCache)
        return result::Unspecified;
    version = *OsVersionCache;
    return result::Ok;
}

} // namespace zorv
