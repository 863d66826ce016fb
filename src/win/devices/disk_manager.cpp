#include "devices/disk_manager.h"

#include "devices/disk.h"
#include "devices/disk_enumerator.h"
#include "devices/disk_numbers.h"
#include "utils/os_version.h"
#include "utils/split.h"

#include <zorv/name_mapper.h>

#include <boost/algorithm/string/predicate.hpp>

namespace zorv::device {
namespace {

/// Empty when the value has grown again between the two queries.
std::wstring ReadControlValue(const wchar_t* name) {
    constexpr size_t UsualSize = 128;
    constexpr uint32_t MaxQueries = 2;

    oxa::RegistryKey key;
    if (const LSTATUS status = RegOpenKeyW(HKEY_LOCAL_MACHINE, LR"(SYSTEM\CurrentControlSet\Control)", key.Put()))
        throw Win32Error(status) << "RegOpenKey failed.";

    std::vector<uint8_t> buffer(UsualSize);
    for (uint32_t query = 0; query < MaxQueries; ++query) {
        DWORD size = buffer.size();
        const LSTATUS status = RegQueryValueExW(key.Get(), name, nullptr, nullptr, buffer.data(), &size);
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            throw ZorvppException(result::Unexpected);
        buffer.resize(size);
        if (status == ERROR_SUCCESS)
            return oxa::ReadText(buffer);
    }
    return {};
}

/// An ARC name such as multi(0)disk(0)rdisk(0)partition(1).
std::wstring ReadBootDeviceValue() {
    constexpr uint32_t FirstVersionWithFirmwareValue = 6;

    OsVersion version;
    ThrowIfError(GetCachedOsVersion(version));
    return ReadControlValue(version.major < FirstVersionWithFirmwareValue ? L"SystemBootDevice"
                                                                          : L"FirmwareBootDevice");
}

/// The device name of a plain volume is one piece, as in \Device\HarddiskVolume2\Windows; that of a dynamic one is
/// three, as in \Device\HarddiskDmVolumes\Group\Volume1\Windows.
std::wstring SystemRootToVolumePath(std::wstring_view systemRoot) {
    const std::vector<std::wstring_view> pieces = Split(systemRoot, L'\\');
    if (pieces.size() < 4)
        throw ZorvppException(result::Unspecified);

    std::wstring volumePath = LR"(\\?\GLOBALROOT\Device\)";
    volumePath.append(pieces[2]);
    if (boost::icontains(pieces[2], L"HarddiskDmVolumes")) {
        if (pieces.size() < 5)
            throw ZorvppException(result::Unspecified)
                << "Incorrect dynamic volume path. system root path = " << systemRoot;
        volumePath.append(L"\\").append(pieces[3]).append(L"\\").append(pieces[4]);
    }
    return volumePath;
}

} // namespace

ResultCode DiskManager::FinalConstruct() {
    return oxa::GetService(Locator(), m_deviceManager);
}

ResultCode OXA_CALL DiskManager::GetDiskEnumerator(IDiskEnumerator** enumerator) {
    return HandOutObject(enumerator, [&] {
        oxa::objptr_t<DiskEnumerator> created;
        ThrowIfError(oxa::CreateWithFinalConstruct(Locator(), created), "Create DiskEnumerator failed.");
        return created;
    });
}

ResultCode OXA_CALL DiskManager::GetDiskByInstancePath(const wchar_t* instancePath, IDisk** disk) {
    return HandOutObject(disk, [&] { return CreateDiskForInstanceId(instancePath); });
}

ResultCode OXA_CALL DiskManager::GetDiskByKernelPath(const wchar_t* volumePath, IDisk** disk) {
    return HandOutObject(disk, [&] { return CreateDiskForVolumePath(volumePath ? volumePath : L""); });
}

ResultCode OXA_CALL DiskManager::GetSystemBootDisk(IDisk** disk) {
    return HandOutObject(
        disk, [&] { return CreateDiskForVolumePath(LR"(\\?\GLOBALROOT\ArcName\)" + ReadBootDeviceValue()); });
}

ResultCode OXA_CALL DiskManager::GetSystemRootDisk(IDisk** disk) {
    return HandOutObject(disk, [&] {
        oxa::objptr_t<IFileNameMapper> mapper;
        ThrowIfError(oxa::GetService(Locator(), mapper));
        oxa::types::wstring_t systemRoot;
        ThrowIfError(mapper->UserFileName2KernelFileName(LR"(\\?\GLOBALROOT\SystemRoot)", systemRoot));
        ZORV_TRACE(Warning) << "system root path = " << systemRoot;

        const std::wstring volumePath = SystemRootToVolumePath(systemRoot);
        ZORV_TRACE(Warning) << "userVolumePath = " << volumePath;
        return CreateDiskForVolumePath(volumePath);
    });
}

oxa::objptr_t<IDisk> DiskManager::CreateDiskForInstanceId(const wchar_t* instanceId) const {
    oxa::objptr_t<IDevice> device;
    if (const ResultCode code = m_deviceManager->GetDeviceByInstanceId(instanceId, device.put()); Failed(code))
        throw ZorvppException(code) << "GetDeviceByInstanceId failed for " << instanceId;
    return Disk::Create(Locator(), std::move(device));
}

oxa::objptr_t<IDisk> DiskManager::CreateDiskForVolumePath(const std::wstring& volumePath) const {
    const uint32_t diskNumber = GetVolumeDiskNumber(volumePath.c_str());
    return CreateDiskForInstanceId(EnumerateDiskInterfaces(diskNumber, Tracer()).c_str());
}

} // namespace zorv::device
