#include "devices/disk_numbers.h"

#include "devices/setupapi_helper.h"

#include <vector>

namespace zorv::device {
namespace {

constexpr size_t FirstExtentOffset = offsetof(VOLUME_DISK_EXTENTS, Extents);

constexpr uint64_t SizeOfExtents(uint64_t count) noexcept {
    return FirstExtentOffset + count * sizeof(DISK_EXTENT);
}

uint32_t ExtentCount(oxa::ByteView extents) noexcept {
    return oxa::ReadAt<uint32_t>(extents, offsetof(VOLUME_DISK_EXTENTS, NumberOfDiskExtents)).value_or(0);
}

VolumeExtents ParseExtents(oxa::ByteView answer) {
    const uint32_t count = ExtentCount(answer);
    const auto first = oxa::ReadAt<DISK_EXTENT>(answer, FirstExtentOffset);
    if (count == 0 || !first || answer.size() < SizeOfExtents(count))
        throw ZorvppException(result::Unspecified) << "extents = " << count << " size = " << answer.size();
    return {count, first->DiskNumber};
}

std::optional<STORAGE_DEVICE_NUMBER> QueryDeviceNumber(StorageDevice& device) noexcept {
    return device.Query<STORAGE_DEVICE_NUMBER>(IOCTL_STORAGE_GET_DEVICE_NUMBER);
}

/// Whether the error says that the device is no longer there, as when it was removed during the walk.
bool IsGone(DWORD error) noexcept {
    constexpr DWORD Gone[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_DEV_NOT_EXIST,
                              ERROR_DEVICE_NOT_CONNECTED};
    return std::ranges::find(Gone, error) != std::end(Gone);
}

/// The disk's number. A disk that does not tell it is traced; `failure` then gets the reason unless the disk has gone.
std::optional<uint32_t> ReadDeviceNumber(const DiskInterface& disk, DWORD& failure, oxa::ITracer* tracer) {
    StorageDevice device(disk.path.c_str(), FILE_READ_ATTRIBUTES);
    const auto number = device.IsOpen() ? QueryDeviceNumber(device) : std::nullopt;
    if (number)
        return number->DeviceNumber;
    ZORV_TRACE_TO(tracer, Error) << "GetStorageDeviceNumber failed. GetLastError() = " << device.Error();
    if (failure == ERROR_SUCCESS && !IsGone(device.Error()))
        failure = device.Error() != ERROR_SUCCESS ? device.Error() : ERROR_GEN_FAILURE;
    return std::nullopt;
}

} // namespace

STORAGE_DEVICE_NUMBER GetStorageDeviceNumber(const wchar_t* devicePath) {
    StorageDevice device(devicePath, FILE_READ_ATTRIBUTES);
    if (!device.IsOpen())
        throw ZorvppException(result::Unspecified) << "CreateFile failed with devicePath = " << devicePath;
    const auto number = QueryDeviceNumber(device);
    if (!number)
        throw Win32Error(device.Error()) << "IOCTL_STORAGE_GET_DEVICE_NUMBER failed. devicePath = " << devicePath;
    return *number;
}

VolumeExtents ReadVolumeExtents(StorageDevice volume, std::wstring_view name) {
    constexpr uint32_t MaxCalls = 5;
    constexpr uint32_t UsualRoom = 3;
    // Far more than any volume has; a wild count must not decide how much of the host's memory is taken.
    constexpr uint32_t MaxRoom = 0x10000;

    if (!volume.IsOpen())
        throw ZorvppException(result::Unspecified) << "Failed to open volume " << name;

    uint32_t room = UsualRoom;
    for (uint32_t call = 0; call < MaxCalls; ++call) {
        std::vector<uint8_t> buffer(SizeOfExtents(room));
        if (const auto answer = volume.Send(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, buffer))
            return ParseExtents(*answer);
        if (volume.Error() != ERROR_MORE_DATA)
            break;
        // The byte count of such an answer is what was written. What is needed follows from the count in it.
        room = std::clamp(ExtentCount(buffer), room, MaxRoom);
    }
    throw Win32Error(volume.Error());
}

uint32_t GetVolumeDiskNumber(const wchar_t* volumePath) {
    return ReadVolumeExtents(StorageDevice(volumePath, FILE_READ_ATTRIBUTES), volumePath).firstDiskNumber;
}

std::wstring EnumerateDiskInterfaces(uint32_t deviceNumber, oxa::ITracer* tracer) {
    const DeviceInfoSet set(
        SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set)
        throw LastError() << "SetupDiGetClassDevs with GUID_DEVINTERFACE_DISK failed";

    // A disk that could not be read may be the one: only a walk that has read every present disk finds none.
    DWORD failure = ERROR_SUCCESS;
    DiskInterfaceWalker walker(set, tracer);
    while (const auto disk = walker.Next()) {
        if (ReadDeviceNumber(*disk, failure, tracer) == deviceNumber)
            return GetDevInstDeviceId(disk->node);
    }
    if (failure == ERROR_SUCCESS)
        failure = walker.Failure();
    if (failure != ERROR_SUCCESS)
        throw Win32Error(failure) << "A disk could not be read, and no other has the number " << deviceNumber;
    return {};
}

} // namespace zorv::device
