#pragma once

// The hardware of a simulated machine, as rows.

#include "sim/bytes.h"

#include <windows.h>

#include <map>
#include <optional>

namespace sim {

/// What lies behind one disk interface.
struct DriveRow {
    std::wstring path;
    uint32_t number = 0;
    uint32_t mediaType = 12;
    uint64_t cylinders = 0;
    uint64_t size = 0;
    std::string ataSerial = {};  ///< 20 bytes; empty for a drive that does not speak SMART
    std::string scsiSerial = {}; ///< empty for one that takes no SCSI commands
    bool hotplug = false;
    DWORD openError = ERROR_SUCCESS;
};

struct DeviceRow {
    std::wstring instanceId;
    std::wstring parentId = {};
    /// By SPDRP_ number. A set that asks for a setup class goes by SPDRP_CLASSGUID.
    std::map<DWORD, Bytes> properties = {};
    std::vector<DriveRow> drives = {};
    bool present = true;
};

struct VolumeRow {
    std::wstring guidName; ///< Volume{...}
    std::wstring deviceName;
    std::vector<uint32_t> extentDisks = {};
    std::wstring label = {};
    std::wstring fileSystem = {}; ///< empty for a drive without a medium
    std::wstring arcName = {};
};

struct MachineTable {
    std::vector<DeviceRow> devices;
    std::vector<VolumeRow> volumes;
    /// Values under the registry's Control key.
    std::map<std::wstring, Bytes> controlValues;
};

namespace workstation {

constexpr const wchar_t* Root = LR"(HTREE\ROOT\0)";
constexpr const wchar_t* Controller = LR"(PCI\VEN_8086&DEV_1C02&REV_05\3&1)";
constexpr const wchar_t* AtaDisk = LR"(IDE\DISKACME_HD500\5&1)";
constexpr const wchar_t* ScsiDisk = LR"(SCSI\DISK&VEN_ACME&PROD_ARRAY\4&2)";
constexpr const wchar_t* UsbDisk = LR"(USBSTOR\DISK&VEN_ACME&PROD_STICK&REV_1.0\0123&0)";
constexpr const wchar_t* UnpluggedDisk = LR"(USBSTOR\DISK&VEN_ACME&PROD_CARD&REV_1.0\4567&0)";
constexpr const wchar_t* CdDrive = LR"(IDE\CDROMACME_DVD\5&2)";

/// The devices above, in that order, the disks with the numbers 0, 1 and 13. It has plain, dynamic and spanned
/// volumes, and boots from the SCSI disk.
MachineTable Table();

} // namespace workstation

/// Windows compares device and object names so.
bool SameName(std::wstring_view left, std::wstring_view right);

} // namespace sim
