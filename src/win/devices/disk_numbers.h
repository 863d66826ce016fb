#pragma once

// From a volume to the number of its disk, and between that number and the disk's device. Failures are thrown as
// `ZorvppException`.

#include "devices/storage_device.h"

#include <oxa/rtl/host_services.h>

#include <winioctl.h>

#include <string>

namespace zorv::device {

STORAGE_DEVICE_NUMBER GetStorageDeviceNumber(const wchar_t* devicePath);

struct VolumeExtents {
    uint32_t count; ///< at least 1
    uint32_t firstDiskNumber;
};

/// `volume` need not be open: that is reported with its `name`.
VolumeExtents ReadVolumeExtents(StorageDevice volume, std::wstring_view name);

/// The disk of the volume's first extent. The path is one for `CreateFileW`.
uint32_t GetVolumeDiskNumber(const wchar_t* volumePath);

/// The instance id of the first present disk that has this number, or an empty text when every present disk has
/// told another. A disk that does not tell its number is traced and skipped; unless it has gone, the walk then throws
/// when no later disk has the number, since the one that failed may have it.
std::wstring EnumerateDiskInterfaces(uint32_t deviceNumber, oxa::ITracer* tracer);

} // namespace zorv::device
