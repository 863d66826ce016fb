#pragma once

// The machine's devices, disks and volumes.

#include <oxa/rtl/string.h>
#include <oxa/rtl/types.h>
#include <oxa/rtl/vector.h>
#include <zorv/result.h>

#include <cstddef>

namespace zorv {

/// What a bus driver has encoded in a device instance path.
struct DeviceIdInfo {
    oxa::types::wstring_t m_busName;
    oxa::types::wstring_t m_deviceType;
    oxa::types::wstring_t m_productId; ///< vendor and product
    oxa::types::wstring_t m_revision;
};
static_assert(sizeof(DeviceIdInfo) == 128);

/// `class_id::DeviceInstancePathParser`. Any number of threads may use one parser.
struct IDeviceInstancePathParser : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xd212fe6c;
    /// Knows the buses USB, 1394, SBP2, USBSTOR, IDE, PCMCIA, PCI, SCSI and WPDBUSENUMROOT; any other gives
    /// `result::Unspecified`. A null path, one without a backslash, or a known bus with an id that is not of its form
    /// gives `result::Unexpected` (a PCMCIA id without a '-', `result::Unspecified`). Only the fields that the path has
    /// are written, and a failure may leave some written.
    virtual ResultCode OXA_CALL ParseDeviceInstancePath(const wchar_t* path, DeviceIdInfo& info) const = 0;
};

} // namespace zorv

namespace zorv::device {

namespace select_options {
enum Enum : uint32_t {
    All = 0, ///< and so does every value that has no name
    PresentOnly = 1,
};
} // namespace select_options

namespace removable_policy {
enum Enum : uint32_t {
    ExpectNoRemoval = 1,
    ExpectOrderlyRemoval = 2,
    ExpectSurpriseRemoval = 3,
    Undetermined = 0xffffffff, ///< the disk did not answer
};
} // namespace removable_policy

/// A Plug and Play device, for any number of threads. A property is read once and never refreshed; one that cannot be
/// read gives `result::Unspecified` and leaves the out argument as it was.
struct IDevice : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x353da4e5;
    virtual ResultCode OXA_CALL GetFriendlyName(oxa::types::wstring_t& name) const = 0;
    virtual ResultCode OXA_CALL GetDescription(oxa::types::wstring_t& description) const = 0;
    virtual ResultCode OXA_CALL GetDeviceInstancePath(oxa::types::wstring_t& path) const = 0;
    virtual ResultCode OXA_CALL GetParentDeviceInstancePath(oxa::types::wstring_t& path) const = 0;
    /// As Windows stores it, with braces.
    virtual ResultCode OXA_CALL GetDeviceClassGuid(oxa::types::wstring_t& guid) const = 0;
    /// For disks, and callers who may read and write them. The number is as the drive stores it: that of an ATA drive
    /// has 20 characters, padding included, with the two of each pair swapped.
    virtual ResultCode OXA_CALL GetSerialNumber(oxa::types::wstring_t& serialNumber) const = 0;
    virtual ResultCode OXA_CALL GetRemovablePolicy(oxa::enum_value_t<removable_policy::Enum>& policy) const = 0;
    /// In lower case, without braces.
    virtual ResultCode OXA_CALL GetBusTypeGuid(oxa::types::wstring_t& guid) const = 0;
};

/// Walks a snapshot of the devices, for one thread at a time. Its devices outlive it.
struct IDeviceEnumerator : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xda5e8f2d;
    /// At the end: `result::False`, with `*device` untouched.
    virtual ResultCode OXA_CALL Next(IDevice** device) const = 0;
    /// Starts over with a new snapshot.
    virtual ResultCode OXA_CALL Reset() = 0;
};

/// `class_id::DeviceManager`. The host publishes it in its locator for the disk manager.
struct IDeviceManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x78c8b2c9;
    virtual ResultCode OXA_CALL GetInstalledDevices(oxa::enum_value_t<select_options::Enum> options,
                                                    IDeviceEnumerator** enumerator) const = 0;
    /// Every caller gets the same object for a device, in whatever letter case it spells the id. An id that names no
    /// device gives `result::Unspecified` and null.
    virtual ResultCode OXA_CALL GetDeviceByInstanceId(const wchar_t* instanceId, IDevice** device) const = 0;
};

namespace media_type {
enum Enum : uint32_t {
    Unknown = 0,
    Removable = 11,
    Fixed = 12,
};
} // namespace media_type

struct DiskGeometry {
    uint64_t cylinders = 0;
    oxa::enum_value_t<media_type::Enum> mediaType;
    uint32_t tracksPerCylinder = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 0;
};
static_assert(sizeof(DiskGeometry) == 24 && offsetof(DiskGeometry, mediaType) == 8);

/// A disk drive, for any number of threads. All but its instance path and serial number is read anew at each call.
struct IDisk : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xfbc5a5d9;
    /// Such as `\\.\PhysicalDrive0`.
    virtual ResultCode OXA_CALL GetDeviceKernelPath(oxa::types::wstring_t& path) const = 0;
    virtual ResultCode OXA_CALL GetDeviceInstancePath(oxa::types::wstring_t& path) = 0;
    /// True for every medium that is not `media_type::Fixed`.
    virtual ResultCode OXA_CALL IsRemovable(bool& removable) const = 0;
    /// `result::NotImplemented`.
    virtual ResultCode OXA_CALL Reserved1() = 0;
    /// See `IDevice::GetSerialNumber`.
    virtual ResultCode OXA_CALL GetSerialNumber(oxa::types::wstring_t& serialNumber) = 0;
    /// `result::NotImplemented`.
    virtual ResultCode OXA_CALL Reserved2() = 0;
    virtual ResultCode OXA_CALL GetDiskGeometry(DiskGeometry& geometry) const = 0;
    /// In bytes. The caller needs the right to read the disk.
    virtual ResultCode OXA_CALL GetDiskSize(uint64_t& size) const = 0;
};

/// Walks a snapshot of the present disks, for one thread at a time.
struct IDiskEnumerator : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x0f4612f1;
    /// At the end: `result::False`, with `*disk` untouched.
    virtual ResultCode OXA_CALL Next(IDisk** disk) = 0;
    /// Starts over with a new snapshot.
    virtual ResultCode OXA_CALL Reset() = 0;
};

/// `class_id::DiskManager`. A failure leaves the out pointer untouched. A volume that spans disks counts as lying on
/// the disk of its first extent.
struct IDiskManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x32812ce3;
    virtual ResultCode OXA_CALL GetDiskEnumerator(IDiskEnumerator** enumerator) = 0;
    virtual ResultCode OXA_CALL GetDiskByInstancePath(const wchar_t* instancePath, IDisk** disk) = 0;
    /// Takes a volume as `CreateFileW` does: `\\.\C:` or `\\?\GLOBALROOT\Device\HarddiskVolume2`.
    virtual ResultCode OXA_CALL GetDiskByKernelPath(const wchar_t* volumePath, IDisk** disk) = 0;
    /// The disk that the firmware started the system from.
    virtual ResultCode OXA_CALL GetSystemBootDisk(IDisk** disk) = 0;
    /// The disk that holds the Windows folder. Needs `IFileNameMapper` in the locator.
    virtual ResultCode OXA_CALL GetSystemRootDisk(IDisk** disk) = 0;
};

struct VolumeInfo {
    oxa::types::wstring_t name;       ///< the volume GUID path, with its trailing backslash
    oxa::types::wstring_t nativeName; ///< such as `\Device\HarddiskVolume2`
    oxa::types::wstring_t label;
    oxa::types::wstring_t fileSystem;
};
static_assert(sizeof(VolumeInfo) == 128);

struct CdMediaInfo {
    oxa::types::wstring_t mediaHash;
};
static_assert(sizeof(CdMediaInfo) == 32);

/// `class_id::VolumeManager`, for any number of threads. It takes events from the driver through an interceptor of its
/// own. Its last reference may be released anywhere, inside an event handler too: that interceptor then goes as
/// `IBasicInterceptor` (`zorv/interception.h`) says.
struct IVolumeManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x036bdb43;
    /// The disk under a volume such as `\Device\HarddiskVolume2`; empty, with success, when no present disk has it.
    /// Answers are kept until the driver reports a change of the volumes.
    virtual ResultCode OXA_CALL GetDeviceInstanceId(const wchar_t* volumeName,
                                                    oxa::types::wstring_t& instanceId) const = 0;
    /// The driver's hash of the medium in an optical drive. A failure leaves `info` as it was.
    virtual ResultCode OXA_CALL GetCdMediaInfo(const wchar_t* volumeName, CdMediaInfo& info) const = 0;
    /// Appends to `volumes`. A volume that cannot be read, such as an empty drive, is left out.
    virtual ResultCode OXA_CALL GetVolumesInfo(oxa::types::vector_t<VolumeInfo>& volumes) const = 0;
    // Each gives `result::NotImplemented`.
    virtual ResultCode OXA_CALL Reserved1() = 0;
    virtual ResultCode OXA_CALL Reserved2() = 0;
    virtual ResultCode OXA_CALL Reserved3() = 0;
};

} // namespace zorv::device
