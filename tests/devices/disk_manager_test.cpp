#include "devices/machine_test.h"

#include <zorv/name_mapper.h>

namespace {

using namespace zorv::device;
using namespace sim::workstation;
using sim::Bytes;
namespace ioctl = sim::ioctl;

const std::wstring Devices = LR"(\\?\GLOBALROOT\Device\)";

/// Knows only where the Windows folder is.
struct SystemRootMapper : sim::ScopedObject<zorv::IFileNameMapper> {
    oxa::ResultCode OXA_CALL KernelFileName2UserFileName(const wchar_t*, oxa::types::wstring_t&) override {
        return oxa::result::NotImplemented;
    }
    oxa::ResultCode OXA_CALL Reserved() override { return oxa::result::NotImplemented; }
    oxa::ResultCode OXA_CALL UserFileName2KernelFileName(const wchar_t* userName,
                                                         oxa::types::wstring_t& kernelName) override {
        EXPECT_STREQ(userName, LR"(\\?\GLOBALROOT\SystemRoot)");
        kernelName.assign(systemRoot);
        return systemRoot.empty() ? oxa::result::PathNotFound : oxa::result::Ok;
    }

    std::wstring systemRoot;
};

class DiskManagerTest : public MachineTest {
protected:
    /// The instance path of the disk that a look-up finds, or the code of its failure.
    template <class LookUp, class... Args>
    std::wstring Found(LookUp lookUp, Args... args) {
        oxa::objptr_t<IDisk> disk;
        const oxa::ResultCode code = ((*manager).*lookUp)(args..., disk.put());
        EXPECT_EQ(code == 0, static_cast<bool>(disk));
        return disk ? TextOf(disk, &IDisk::GetDeviceInstancePath) : CodeText(code);
    }

    std::wstring DiskOf(const std::wstring& volume) {
        return Found(&IDiskManager::GetDiskByKernelPath, (Devices + volume).c_str());
    }

    oxa::objptr_t<IDisk> Disk(const wchar_t* instancePath) {
        oxa::objptr_t<IDisk> disk;
        EXPECT_OK(manager->GetDiskByInstancePath(instancePath, disk.put()));
        return disk;
    }

    std::vector<size_t> ExtentRooms() {
        std::vector<size_t> rooms;
        for (const auto& request : machine.storage.TakeRequests(ioctl::DiskExtents))
            rooms.push_back(request.room);
        return rooms;
    }

    sim::ScopedImport ReportVersion(DWORD major) {
        return SIM_REPLACE(library.Module(), GetVersionExW, [major](auto, OSVERSIONINFOW* version) {
            version->dwMajorVersion = major;
            return TRUE;
        });
    }

    const oxa::objptr_t<IDiskManager> manager = host.Create<IDiskManager>(0x02f582f5);
};

TEST_F(DiskManagerTest, EachPresentDiskTellsAllAboutItselfAndNothingStaysOpen) {
    const struct {
        const wchar_t* kernelPath;
        const wchar_t* serial;
        uint64_t cylinders;
        uint32_t mediaType;
        uint64_t size;
        bool removable;
    } rows[] = {
        {LR"(\\.\PhysicalDrive0)", L"    CA-M2143658709  ", 60801, 12, 500'107'862'016, false},
        {LR"(\\.\PhysicalDrive1)", L" ARRAY-77 ", 486401, 12, 4'000'787'030'016, false},
        {LR"(\\.\PhysicalDrive13)", L"0x8000004b", 973, 11, 8'004'304'896, true},
    };

    oxa::objptr_t<IDiskEnumerator> enumerator;
    ASSERT_OK(manager->GetDiskEnumerator(enumerator.put()));
    EXPECT_EQ(Drain<IDisk>(*enumerator).size(), 3u);
    ASSERT_OK(enumerator->Reset());
    auto disks = Drain<IDisk>(*enumerator);
    enumerator.reset();
    ASSERT_EQ(InstancePathsOf(disks), (Texts{AtaDisk, ScsiDisk, UsbDisk}));

    for (auto disk = disks.begin(); const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.kernelPath);
        EXPECT_EQ(TextOf(*disk, &IDisk::GetDeviceKernelPath), row.kernelPath);
        EXPECT_EQ(TextOf(*disk, &IDisk::GetSerialNumber), row.serial);

        DiskGeometry geometry;
        uint64_t size = 0;
        bool removable = !row.removable;
        EXPECT_OK((*disk)->GetDiskGeometry(geometry));
        EXPECT_OK((*disk)->GetDiskSize(size));
        EXPECT_OK((*disk)->IsRemovable(removable));
        EXPECT_EQ(Bytes::From(&geometry, sizeof geometry),
                  Bytes().U64(row.cylinders).Append(sim::Words({row.mediaType, 255, 63, 512})));
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(removable, row.removable);
        ++disk;
    }
    EXPECT_EQ(machine.storage.TakeRequests(ioctl::DriveGeometry).at(0).access, 0x80u);
    EXPECT_EQ(machine.storage.TakeRequests(ioctl::LengthInfo).at(0).access, 0x81u);

    disks.clear();
    EXPECT_EQ(machine.OpenObjects(), 0u);
}

TEST_F(DiskManagerTest, AnUnknownMediumIsRemovable) {
    machine.Device(AtaDisk).drives[0].mediaType = 2;
    DiskGeometry geometry = {.mediaType = media_type::Fixed};
    bool removable = false;
    EXPECT_OK(Disk(AtaDisk)->GetDiskGeometry(geometry));
    EXPECT_OK(Disk(AtaDisk)->IsRemovable(removable));
    EXPECT_EQ(geometry.mediaType.value, 0u);
    EXPECT_TRUE(removable);
}

TEST_F(DiskManagerTest, ADiskThatAnswersShortIsLockedOrIsGoneFailsEveryQuery) {
    const auto disk = Disk(AtaDisk);
    const auto expectCodes = [&](const wchar_t* path, uint32_t others) {
        DiskGeometry geometry;
        uint64_t size = 7;
        bool removable = false;
        EXPECT_EQ(TextOf(disk, &IDisk::GetDeviceKernelPath), path);
        EXPECT_CODE(disk->GetDiskGeometry(geometry), others);
        EXPECT_CODE(disk->IsRemovable(removable), others);
        EXPECT_CODE(disk->GetDiskSize(size), others);
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(machine.storage.OpenHandles(), 0u);
    };

    machine.storage.Override(ioctl::DeviceNumber, {Bytes().Zeros(11)});
    machine.storage.Override(ioctl::DriveGeometry, {Bytes().Zeros(23)});
    machine.storage.Override(ioctl::LengthInfo, {Bytes().Zeros(7)});
    expectCodes(L"0x80010100", 0x8000004b);
    EXPECT_TRUE(host.tracer.Has(300, R"(IOCTL_DISK_GET_LENGTH_INFO failed for devicePath = \\?\ide#)"));

    machine.Device(AtaDisk).drives[0].openError = ERROR_SHARING_VIOLATION;
    expectCodes(L"0x8000004b", 0x80010104);
    EXPECT_TRUE(host.tracer.Has(300, R"(GetLastError(): 32CreateFile failed for devicePath = \\?\ide#)"));

    machine.Device(AtaDisk).present = false;
    expectCodes(L"0x8000004b", 0x8000004b);
}

TEST_F(DiskManagerTest, AVolumeLiesOnTheDiskOfItsFirstExtent) {
    EXPECT_EQ(DiskOf(L"HarddiskVolume4"), UsbDisk);
    EXPECT_EQ(ExtentRooms(), std::vector<size_t>{80});
    EXPECT_EQ(DiskOf(L"HarddiskVolume6"), ScsiDisk);
    EXPECT_EQ(ExtentRooms(), (std::vector<size_t>{80, 128}));

    machine.Device(AtaDisk).drives[0].openError = ERROR_NOT_READY;
    EXPECT_EQ(DiskOf(L"HarddiskVolume4"), UsbDisk);
    EXPECT_EQ(host.tracer.Count(300, "GetStorageDeviceNumber failed. GetLastError() = 21"), 1u);
}

TEST_F(DiskManagerTest, AVolumeWithoutAKnownDiskIsNotTakenForAnother) {
    EXPECT_EQ(DiskOf(L"HarddiskVolume9"), L"0x8000004b");
    EXPECT_TRUE(host.tracer.Has(300, R"(Failed to open volume \\?\GLOBALROOT\Device\HarddiskVolume9)"));
    EXPECT_EQ(DiskOf(L"CdRom0"), L"0x80000042");
    EXPECT_EQ(Found(&IDiskManager::GetDiskByKernelPath, nullptr), L"0x8000004b");
    EXPECT_EQ(Found(&IDiskManager::GetDiskByInstancePath, nullptr), L"0x8000004b");
    EXPECT_EQ(Found(&IDiskManager::GetDiskByInstancePath, L"USBSTOR"), L"0x8000004b");

    machine.Device(UsbDisk).present = false;
    EXPECT_EQ(DiskOf(L"HarddiskVolume4"), L"0x8000004b");

    for (const Bytes& extents : {Bytes(), Bytes().Zeros(32), sim::Words({1}).PadTo(31), sim::Words({2}).PadTo(32)}) {
        machine.storage.Override(ioctl::DiskExtents, {extents});
        EXPECT_EQ(DiskOf(L"HarddiskVolume2"), L"0x8000004b") << extents;
    }
    for (const uint32_t count : {0u, 4u, 0xffffffffu}) {
        machine.storage.Override(ioctl::DiskExtents, {sim::Words({count}).PadTo(32), ERROR_MORE_DATA});
        ExtentRooms();
        EXPECT_EQ(DiskOf(L"HarddiskVolume2"), L"0x80000044") << count;
        EXPECT_EQ(ExtentRooms().size(), 5u);
    }
}

TEST_F(DiskManagerTest, WhicheverCallFailsTheBootDiskIsRightOrMissing) {
    for (sim::Countdown* countdown : {&machine.failure, &heap.failure, &host.allocator.failure}) {
        const uint32_t calls = FailEachInTurn(*countdown, [&] {
            const std::wstring found = Found(&IDiskManager::GetSystemBootDisk);
            EXPECT_TRUE(found == ScsiDisk || (countdown->HasStruck() && found.starts_with(L"0x8"))) << found;
            EXPECT_LE(machine.OpenObjects(), 1u);
        });
        EXPECT_GT(calls, 0u);
    }
}

TEST_F(DiskManagerTest, TheBootDiskIsTheFirmwaresFromVersion6On) {
    const auto version = ReportVersion(6);
    EXPECT_EQ(Found(&IDiskManager::GetSystemBootDisk), ScsiDisk);

    const std::wstring longName(100, L'a');
    machine.table.volumes[3].arcName = longName;
    machine.table.controlValues[L"FirmwareBootDevice"] = Bytes().Text(longName);
    EXPECT_EQ(Found(&IDiskManager::GetSystemBootDisk), UsbDisk);

    machine.table.controlValues.erase(L"FirmwareBootDevice");
    EXPECT_EQ(Found(&IDiskManager::GetSystemBootDisk), L"0x80000040");

    const auto refuse = SIM_REPLACE(library.Module(), RegOpenKeyW, [](auto...) {
        SetLastError(ERROR_SUCCESS);
        return ERROR_ACCESS_DENIED;
    });
    EXPECT_EQ(Found(&IDiskManager::GetSystemBootDisk), L"0x80000045");
    EXPECT_TRUE(host.tracer.Has(300, "GetLastError(): 5RegOpenKey failed."));
}

TEST_F(DiskManagerTest, TheBootDiskIsTheSystemsBeforeVersion6) {
    const auto version = ReportVersion(5);
    EXPECT_EQ(Found(&IDiskManager::GetSystemBootDisk), AtaDisk);
}

TEST_F(DiskManagerTest, TheRootDiskHoldsTheWindowsFolderOnAPlainOrADynamicVolume) {
    const std::pair<const wchar_t*, const wchar_t*> rows[] = {
        {LR"(\Device\HarddiskVolume2\Windows)", AtaDisk},
        {LR"(\Device\HarddiskVolume4\Systems\Windows)", UsbDisk},
        {LR"(\Device\harddiskdmvolumes\PhysicalDmVolumes\BlockVolume1\Windows)", ScsiDisk},
        {LR"(\Device\HarddiskVolume2)", L"0x8000004b"},
        {LR"(\Device\HarddiskDmVolumes\X)", L"0x8000004b"},
        {L"", L"0x80010103"},
    };

    SystemRootMapper mapper;
    host.locator.Publish(0x32dda863, mapper);
    for (const auto& [systemRoot, disk] : rows) {
        mapper.systemRoot = systemRoot;
        EXPECT_EQ(Found(&IDiskManager::GetSystemRootDisk), disk) << systemRoot;
    }
    EXPECT_TRUE(host.tracer.Has(600, R"(userVolumePath = \\?\GLOBALROOT\Device\HarddiskVolume2)"));
    EXPECT_EQ(host.tracer.Count(300, "Incorrect dynamic volume path. system root path = "), 1u);

    host.locator.Withdraw(0x32dda863);
    EXPECT_EQ(Found(&IDiskManager::GetSystemRootDisk), L"0x8000004c");
}

TEST_F(DiskManagerTest, NeitherManagerNorEnumeratorIsMadeWithoutItsDevices) {
    oxa::objptr_t<IDiskEnumerator> enumerator;
    machine.failure.Arm(1);
    EXPECT_CODE(manager->GetDiskEnumerator(enumerator.put()), 0x80000045);
    EXPECT_FALSE(enumerator);
    EXPECT_TRUE(host.tracer.Has(300, "Failed to construct object; result = "));

    oxa::objptr_t<IDiskManager> second;
    host.locator.Withdraw(0x78c8b2c9);
    EXPECT_CODE(host.Create(0x02f582f5, second), 0x8000004c);
}

} // namespace
