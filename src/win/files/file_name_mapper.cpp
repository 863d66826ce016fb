#include "files/file_name_mapper.h"

#include "files/file_helpers.h"
#include "files/kernel_name.h"
#include "files/network_names.h"

#include <fltuser.h>

namespace zorv {
namespace {

using oxa::types::wstring_t;

/// How many components behind `\Device\` name the device.
uint32_t CountDeviceComponents(std::wstring_view name) noexcept {
    constexpr std::wstring_view Disk = L"Harddisk";

    if (name.size() > Disk.size() && IsAsciiDigit(name[Disk.size()]) && StartsWithName(name, Disk))
        return 2; // Harddisk0\Partition1
    if (StartsWithComponent(name, L"HarddiskDmVolumes"))
        return 3; // HarddiskDmVolumes\Group\Volume1
    return 1;
}

/// Empty when the name ends before the device is named in full.
std::wstring_view FindDevicePart(std::wstring_view kernelName) noexcept {
    size_t end = DevicePrefix.size() - 1;
    for (uint32_t left = CountDeviceComponents(kernelName.substr(DevicePrefix.size())); left != 0; --left) {
        if (end == kernelName.npos)
            return {};
        end = kernelName.find(L'\\', end + 1);
    }
    return kernelName.substr(0, end);
}

ResultCode QueryDosNameOfDevice(std::wstring_view devicePart, wstring_t& dosName) {
    constexpr uint32_t InitialLength = 16;
    constexpr uint32_t LongestName = 32768;

    if (devicePart.size() >= MAX_PATH)
        return result::InvalidPathName;
    const wstring_t device(devicePart);

    HRESULT hr = qrt::InsufficientBuffer;
    for (uint32_t length = InitialLength; hr == qrt::InsufficientBuffer && length <= LongestName; length *= 2) {
        dosName.clear();
        dosName.resize(length);
        hr = FilterGetDosName(device.c_str(), dosName.data(), length);
    }
    if (FAILED(hr))
        return oxa::HResultToResult(hr);

    dosName.resize(wcslen(dosName.c_str()));
    if (dosName.empty())
        dosName.append(GlobalRoot).append(device);
    return result::Ok;
}

ResultCode ResolveHarddiskDeviceName(std::wstring_view kernelName, std::wstring_view& devicePart, wstring_t& dosName) {
    if (devicePart.empty())
        devicePart = FindDevicePart(kernelName);
    return devicePart.empty() ? result::InvalidPathName : QueryDosNameOfDevice(devicePart, dosName);
}

} // namespace

FileNameMapper::FileNameMapper(oxa::IServiceLocator* locator)
    : Component(locator), m_devices(oxa::CreateObject<DeviceNameCache>(locator)) {}

ResultCode OXA_CALL FileNameMapper::KernelFileName2UserFileName(const wchar_t* kernelName, wstring_t& userName) {
    NameRange devicePart;
    const NameRange name(kernelName, kernelName + oxa::char_traits<wchar_t>::length(kernelName));
    return KernelFileName2UserFileName(name, devicePart, userName);
}

ResultCode OXA_CALL FileNameMapper::KernelFileName2UserFileName(NameRange kernelName, NameRange& devicePart,
                                                                wstring_t& userName) {
    const bool leads = devicePart.begin() == kernelName.begin() && devicePart.size() <= kernelName.size();
    if (!kernelName.begin() || kernelName.end() < kernelName.begin() || !(devicePart.empty() || leads))
        return result::InvalidArgument;

    return Boundary([&] {
        // A string of its own, since the kernel name may lie in the caller's.
        wstring_t resolved;
        std::wstring_view device(devicePart.begin(), devicePart.size());
        const ResultCode code = ResolveKernelName({kernelName.begin(), kernelName.size()}, device, resolved);
        if (Succeeded(code)) {
            userName.assign(resolved);
            devicePart = {device.data(), device.data() + device.size()};
        }
        return code;
    });
}

ResultCode FileNameMapper::ResolveKernelName(std::wstring_view kernelName, std::wstring_view& devicePart,
                                             wstring_t& userName) {
    if (!StartsWithName(kernelName, DevicePrefix)) {
        ZORV_TRACE(Error) << "FileNameMapper::KernelFileName2UserFileName(): '" << kernelName
                          << "' is not a valid kernel name";
        return result::InvalidPathName;
    }

    const ResultCode network = ResolveNetworkDeviceName(Tracer(), kernelName.substr(DevicePrefix.size()), userName);
    if (network != result::NotFound)
        return network;

    DeviceNameCache::Generation generation = 0;
    if (!m_devices->Lookup(kernelName, devicePart, userName, generation)) {
        if (const ResultCode code = ResolveHarddiskDeviceName(kernelName, devicePart, userName); Failed(code)) {
            ZORV_TRACE(Error) << "FileNameMapper::KernelFileName2UserFileName(): can't resolve path '" << kernelName
                              << "'";
            return code;
        }
        m_devices->Add(devicePart, userName, generation);
    }
    userName.append(kernelName.substr(devicePart.size()));
    return result::Ok;
}

ResultCode OXA_CALL FileNameMapper::UserFileName2KernelFileName(const wchar_t* userName, wstring_t& kernelName) {
    if (!userName)
        return result::InvalidArgument;
    return Boundary([&] {
        const wstring_t name(userName);
        kernelName.clear();

        const wstring_t path = PathToOpen(name);
        const oxa::FileHandle file = OpenForAttributes(path.c_str(), FILE_FLAG_BACKUP_SEMANTICS);
        if (!file)
            return Report(LastError() << " userFileName = " << name << " userFullFilePath = " << path);
        kernelName.assign(GetKernelObjectName(file.Get()));
        return result::Ok;
    });
}

wstring_t FileNameMapper::PathToOpen(std::wstring_view userName) const {
    // Behind the prefix Windows takes the name as written, so it is given as Windows would have formed it.
    if (userName.size() > MAX_PATH && !userName.starts_with(LongPathPrefix)) {
        constexpr std::wstring_view Device = L"\\\\.\\";
        constexpr std::wstring_view Unc = L"UNC\\";
        const wstring_t full = GetFullPath(userName);
        const std::wstring_view text = full;
        if (text.starts_with(Device))
            return wstring_t(LongPathPrefix) + text.substr(Device.size());
        if (text.starts_with(L"\\\\"))
            return (wstring_t(LongPathPrefix) + Unc).append(text.substr(2));
        return wstring_t(LongPathPrefix) + text;
    }

    wstring_t path(userName);
    // A bare drive would open that drive's current folder.
    if (userName.size() == 2 && userName[1] == L':') {
        AppendBackslash(path);
        ZORV_TRACE(Warning) << "Unsupported user path: " << userName << " converted to: " << path;
    }
    return path;
}

} // namespace zorv
