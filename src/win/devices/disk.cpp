#include "devices/disk.h"

#include "devices/disk_numbers.h"
#include "devices/setupapi_helper.h"

namespace zorv::device {
namespace {

template <class Record>
Record QueryDisk(const std::wstring& devicePath, DWORD access, DWORD code, const char* failureText) {
    StorageDevice disk(devicePath.c_str(), access);
    if (!disk.IsOpen())
        throw Win32Error(disk.Error()) << "CreateFile failed for devicePath = " << devicePath;
    const auto record = disk.Query<Record>(code);
    if (!record)
        throw ZorvppException(result::Unspecified) << failureText << devicePath;
    return *record;
}

DiskGeometry QueryDriveGeometry(const std::wstring& devicePath) {
    const auto geometry = QueryDisk<DISK_GEOMETRY>(devicePath, FILE_READ_ATTRIBUTES, IOCTL_DISK_GET_DRIVE_GEOMETRY,
                                                   "IOCTL_DISK_GET_DRIVE_GEOMETRY failed for devicePath = ");
    return {
        .cylinders = static_cast<uint64_t>(geometry.Cylinders.QuadPart),
        .mediaType = geometry.MediaType == FixedMedia       ? media_type::Fixed
                     : geometry.MediaType == RemovableMedia ? media_type::Removable
                                                            : media_type::Unknown,
        .tracksPerCylinder = geometry.TracksPerCylinder,
        .sectorsPerTrack = geometry.SectorsPerTrack,
        .bytesPerSector = geometry.BytesPerSector,
    };
}

} // namespace

oxa::objptr_t<IDisk> Disk::Create(oxa::IServiceLocator* locator, oxa::objptr_t<IDevice> device) {
    oxa::objptr_t<Disk> disk;
    ThrowIfError(oxa::Construct(locator, disk, std::move(device)), "CreateInstance for Disk object failed.");
    return disk;
}

ResultCode OXA_CALL Disk::GetDeviceKernelPath(oxa::types::wstring_t& path) const {
    return Boundary([&] {
        path.clear();
        const DWORD number = GetStorageDeviceNumber(GetDevicePath().c_str()).DeviceNumber;
        path.assign(LR"(\\.\PhysicalDrive)" + std::to_wstring(number));
    });
}

ResultCode OXA_CALL Disk::GetDeviceInstancePath(oxa::types::wstring_t& path) {
    return m_device->GetDeviceInstancePath(path);
}

ResultCode OXA_CALL Disk::IsRemovable(bool& removable) const {
    return Boundary([&] { removable = QueryDriveGeometry(GetDevicePath()).mediaType != media_type::Fixed; });
}

ResultCode OXA_CALL Disk::GetSerialNumber(oxa::types::wstring_t& serialNumber) {
    return m_device->GetSerialNumber(serialNumber);
}

ResultCode OXA_CALL Disk::GetDiskGeometry(DiskGeometry& geometry) const {
    return Boundary([&] { geometry = QueryDriveGeometry(GetDevicePath()); });
}

ResultCode OXA_CALL Disk::GetDiskSize(uint64_t& size) const {
    return Boundary([&] {
        // Unlike the geometry, the length is told only through a handle that may read.
        const auto information = QueryDisk<GET_LENGTH_INFORMATION>(
            GetDevicePath(), FILE_READ_ATTRIBUTES | FILE_READ_DATA, IOCTL_DISK_GET_LENGTH_INFO,
            "IOCTL_DISK_GET_LENGTH_INFO failed for devicePath = ");
        size = information.Length.QuadPart;
    });
}

std::wstring Disk::GetDevicePath() const {
    oxa::types::wstring_t instancePath;
    ThrowIfError(m_device->GetDeviceInstancePath(instancePath), "GetDeviceInstancePath failed.");
    return GetDiskInterfacePath(instancePath.c_str());
}

} // namespace zorv::device
