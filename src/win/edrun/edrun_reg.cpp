#include "edrun/edrun_reg.h"

#include <oxa/system/environment.h>
#include <oxa/system/handle.h>
#include <oxa/system/system_function.h>

namespace zorv::driver_load_filter {

std::string BlockValueName(uint32_t index) {
    return BlockValueStem + std::to_string(index);
}

oxa::types::wstring_t BuildElamHivePath(oxa::IServiceLocator* locator) {
    oxa::types::wstring_t path;
    ThrowIfError(GetInterface<oxa::IEnvironmentExpander>(locator)->Expand(L"%SystemRoot%", path));
    if (!path.empty() && !path.view().ends_with(L'\\') && !path.view().ends_with(L'/'))
        path.push_back(L'\\');
    path.append(L"System32\\Config\\elam");
    return path;
}

void ThrowIfHiveUnloaded(Where where) {
    oxa::RegistryKey hive;
    if (const LSTATUS status = RegOpenKeyW(HKEY_LOCAL_MACHINE, HiveSubkey, hive.Put()); status != ERROR_SUCCESS)
        throw ZorvppException(result::InvalidState, where)
            << "The early-launch hive is not loaded. status = " << status;
}

oxa::CriticalSection& StoreLock() noexcept {
    static oxa::CriticalSection lock;
    return lock;
}

LSTATUS DeleteKey(HKEY parent, const wchar_t* subkey) noexcept {
    static const auto deleteKeyEx =
        oxa::FindSystemFunction<decltype(RegDeleteKeyExW)>(L"Advapi32.dll", "RegDeleteKeyExW");
    return deleteKeyEx ? deleteKeyEx(parent, subkey, 0, 0) : RegDeleteKeyW(parent, subkey);
}

} // namespace zorv::driver_load_filter
