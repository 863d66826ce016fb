#include "sim/windows/machine_table.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cwctype>

namespace sim {
namespace {

constexpr const wchar_t* SystemClass = L"{4d36e97d-e325-11ce-bfc1-08002be10318}";
constexpr const wchar_t* DiskClass = L"{4d36e967-e325-11ce-bfc1-08002be10318}";
constexpr const wchar_t* CdClass = L"{4d36e965-e325-11ce-bfc1-08002be10318}";

std::map<DWORD, Bytes> Described(const wchar_t* classGuid, const wchar_t* description, const wchar_t* name = nullptr) {
    std::map<DWORD, Bytes> properties = {
        {SPDRP_CLASSGUID, Bytes().TerminatedText(classGuid)},
        {SPDRP_DEVICEDESC, Bytes().TerminatedText(description)},
        {SPDRP_BUSTYPEGUID, Hex("b0dfebc8 10b5 d011 80e500a0c92542e3")},
        {SPDRP_REMOVAL_POLICY, Words({CM_REMOVAL_POLICY_EXPECT_SURPRISE_REMOVAL})},
    };
    if (name)
        properties[SPDRP_FRIENDLYNAME] = Bytes().TerminatedText(name);
    return properties;
}

} // namespace

MachineTable workstation::Table() {
    const DriveRow ata = {.path = LR"(\\?\ide#diskacme_hd500#5&1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})",
                          .number = 0,
                          .cylinders = 60801,
                          .size = 500'107'862'016,
                          .ataSerial = "    CA-M2143658709  "};
    const DriveRow scsi = {.path = LR"(\\?\scsi#disk&ven_acme&prod_array#4&2#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})",
                           .number = 1,
                           .cylinders = 486401,
                           .size = 4'000'787'030'016,
                           .scsiSerial = " ARRAY-77 "};
    const DriveRow usb = {.path =
                              LR"(\\?\usbstor#disk&ven_acme&prod_stick#0123&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})",
                          .number = 13,
                          .mediaType = 11,
                          .cylinders = 973,
                          .size = 8'004'304'896,
                          .scsiSerial = "0123",
                          .hotplug = true};
    return {
        .devices =
            {
                {Root},
                {Controller, Root, Described(SystemClass, L"Storage controller")},
                {AtaDisk, Controller, Described(DiskClass, L"Disk drive", L"Acme HD500"), {ata}},
                {ScsiDisk, Controller, Described(DiskClass, L"Disk drive", L"Acme Array"), {scsi}},
                {UsbDisk, Root, Described(DiskClass, L"Disk drive", L"Acme Stick"), {usb}},
                {UnpluggedDisk, Root, Described(DiskClass, L"Disk drive", L"Acme Card"), {}, false},
                {CdDrive, Controller, Described(CdClass, L"CD-ROM drive", L"Acme DVD")},
            },
        .volumes =
            {
                {L"Volume{1}",
                 LR"(\Device\HarddiskVolume1)",
                 {1},
                 L"Boot",
                 L"NTFS",
                 L"multi(0)disk(0)rdisk(1)partition(1)"},
                {L"Volume{2}",
                 LR"(\Device\HarddiskVolume2)",
                 {0},
                 L"",
                 L"NTFS",
                 L"multi(0)disk(0)rdisk(0)partition(1)"},
                {L"Volume{3}", LR"(\Device\CdRom0)"},
                {L"Volume{4}", LR"(\Device\HarddiskVolume4)", {13}, L"STICK", L"FAT32"},
                {L"Volume{5}",
                 LR"(\Device\HarddiskDmVolumes\PhysicalDmVolumes\BlockVolume1)",
                 {1, 0},
                 L"Mirror",
                 L"NTFS"},
                {L"Volume{6}", LR"(\Device\HarddiskVolume6)", {1, 0, 0, 0, 13}, L"Spanned", L"NTFS"},
            },
        .controlValues =
            {
                {L"FirmwareBootDevice", Bytes().TerminatedText(L"multi(0)disk(0)rdisk(1)partition(1)")},
                {L"SystemBootDevice", Bytes().TerminatedText(L"multi(0)disk(0)rdisk(0)partition(1)")},
            },
    };
}

bool SameName(std::wstring_view left, std::wstring_view right) {
    return std::ranges::equal(left, right, {}, towupper, towupper);
}

} // namespace sim
