#include "driver_connection/driver_capabilities.h"

#include "utils/os_version.h"

#include <oxa/system/system_function.h>

namespace zorv {
namespace {

constexpr uint32_t CapabilityValue = 0x02080000;
constexpr uint64_t CommonFeatures = 0x53;
constexpr uint64_t FeatureMissingUnderWow64On62 = 0x8;

/// Unlike `oxa::IsWow64`, this takes a Windows without the function for one without WOW64.
bool RunsUnderWow64() {
    const auto isWow64Process = oxa::FindSystemFunction<decltype(IsWow64Process)>(L"kernel32.dll", "IsWow64Process");
    BOOL wow64 = FALSE;
    if (isWow64Process && !isWow64Process(GetCurrentProcess(), &wow64))
        throw ZorvppException(oxa::Win32FailureToResult(GetLastError()));
    return wow64;
}

bool IsWindows62() {
    OsVersion version;
    ThrowIfError(GetCachedOsVersion(version));
    return version.major == 6 && version.minor == 2;
}

} // namespace

ResultCode OXA_CALL DriverCapabilities::GetValue(uint32_t* value) {
    return HandOut(CapabilityValue, value);
}

ResultCode OXA_CALL DriverCapabilities::GetFeatureMask(uint64_t& mask) const {
    return Boundary([&] {
        mask = CommonFeatures;
        if (!RunsUnderWow64() || !IsWindows62())
            mask |= FeatureMissingUnderWow64On62;
    });
}

} // namespace zorv
