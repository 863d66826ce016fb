#include "devices/machine_test.h"

#include "sim/driver/applications.h"
#include "sim/driver/logger.h"

#include <zorv/event.h>
#include <zorv/interception.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace zorv;
using namespace zorv::device;
using namespace sim::workstation;
using sim::Bytes;

constexpr oxa::ClassId VolumeManagerClass = 0xad67d995;
constexpr uint32_t MediaHashCommand = 0x578;

/// An application whose interceptor never lets go of a handler. Its filters are those of a real one.
class ClingingApplication : public sim::ScopedObject<IApplicationFactory089, IApplication089, IInterceptor089> {
public:
    explicit ClingingApplication(IApplicationFactory089& factory) {
        oxa::objptr_t<IApplication089> application;
        EXPECT_OK(factory.RegisterApplication(1, 0, 0, 0, application.put()));
        EXPECT_OK(application->CreateInterceptor(m_real.put()));
    }

    ResultCode OXA_CALL RegisterApplication(uint32_t, uint32_t, uint32_t, uint32_t, IApplication089** out) override {
        return QueryInterface(IApplication089::Id, reinterpret_cast<void**>(out));
    }
    ResultCode OXA_CALL CreateInterceptor(IInterceptor089** out) override {
        return QueryInterface(IInterceptor089::Id, reinterpret_cast<void**>(out));
    }
    ResultCode OXA_CALL CreateNonBlockingFilter(IFilter** out) override { return m_real->CreateNonBlockingFilter(out); }
    ResultCode OXA_CALL SubmitFilter(IFilter*, IEventHandler089* submitted) override {
        handler = submitted;
        return result::Ok;
    }

    ResultCode OXA_CALL ResetVerdictCache() override { return Refusal; }
    ResultCode OXA_CALL GetDriverClientContext(QRT_CLIENT_CONTEXT**) override { return Refusal; }
    ResultCode OXA_CALL CreateFilter(IFilter**) override { return Refusal; }
    ResultCode OXA_CALL SendFilterRequest3fa(uint32_t) override { return Refusal; }
    ResultCode OXA_CALL SendFilterRequest3fb(uint32_t) override { return Refusal; }
    ResultCode OXA_CALL RemoveFilter(uint32_t) override { return Refusal; }
    ResultCode OXA_CALL RemoveAllFilters(IEventHandler089*) override { return Refusal; }
    ResultCode OXA_CALL CreatePidList(IPidList**) override { return Refusal; }
    ResultCode OXA_CALL AttachHandlerToFilter(uint32_t, IEventHandler089*) override { return Refusal; }
    ResultCode OXA_CALL DetachHandlerFromFilter(uint32_t) override { return Refusal; }
    ResultCode OXA_CALL DetachHandler(IEventHandler089*) override { return Refusal; }
    ResultCode OXA_CALL SaveFiltersPermanently() override { return Refusal; }
    ResultCode OXA_CALL DeletePersistentFilters() override { return Refusal; }
    ResultCode OXA_CALL SendApplicationFlag403(bool) override { return Refusal; }
    ResultCode OXA_CALL LookupFilterByPersistentIdentifier(const oxa::guid_t&, uint32_t*) override { return Refusal; }
    ResultCode OXA_CALL DisableOfflineLog(IEventEnumerator**) override { return Refusal; }

    oxa::objptr_t<IEventHandler089> handler;

private:
    static constexpr ResultCode Refusal = result::Unspecified;

    oxa::objptr_t<IInterceptor089> m_real;
};

class VolumeManagerTest : public MachineTest {
protected:
    /// The instance id, or the code of the failure.
    std::wstring DiskOf(const wchar_t* volume) {
        oxa::types::wstring_t id = L"left over";
        const ResultCode code = manager->GetDeviceInstanceId(volume, id);
        EXPECT_TRUE(code == 0 || id.empty());
        return code == 0 ? std::wstring(id.view()) : CodeText(code);
    }

    /// How often a volume was asked for its extents since the last call.
    size_t Resolutions() { return machine.storage.TakeRequests(sim::ioctl::DiskExtents).size(); }

    sim::Applications& applications = driver.Use<sim::Applications>();
    sim::Logger& logger = driver.Use<sim::Logger>();
    oxa::objptr_t<IVolumeManager> manager = host.Create<IVolumeManager>(VolumeManagerClass);
};

TEST_F(VolumeManagerTest, ThreeSpellingsCostOneResolutionUntilTheDriverReportsAChange) {
    for (const wchar_t* name :
         {LR"(\Device\HarddiskVolume2\)", LR"(\Device\HarddiskVolume2)", LR"(\device\harddiskvolume2\/)"})
        EXPECT_EQ(DiskOf(name), AtaDisk);
    EXPECT_EQ(Resolutions(), 1u);

    machine.table.volumes[1].extentDisks = {13};
    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume2)"), AtaDisk);

    ASSERT_EQ(logger.Raise({3, 0x0d, 0xf1}).size(), 1u);
    logger.AwaitDelivery();
    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume2)"), UsbDisk);
    EXPECT_EQ(Resolutions(), 1u);
    EXPECT_EQ(machine.OpenObjects(), 0u);
}

TEST_F(VolumeManagerTest, AnAnswerFromBeforeAChangeDoesNotOutliveIt) {
    // The walk of the disks waits until the change has come: the volume's disk was read before it.
    std::mutex lock;
    std::condition_variable changed;
    bool waiting = false;
    bool released = false;
    const auto hold = SIM_REPLACE(library.Module(), SetupDiGetClassDevsW, [&](auto original, auto... args) {
        std::unique_lock guard(lock);
        waiting = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
        return original(args...);
    });
    std::wstring before;
    std::thread asking([&] { before = DiskOf(LR"(\Device\HarddiskVolume2)"); });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return waiting; });
    }

    machine.table.volumes[1].extentDisks = {13};
    ASSERT_EQ(logger.Raise({3, 0x0d, 0xf1}).size(), 1u);
    logger.AwaitDelivery();
    {
        const std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    asking.join();

    EXPECT_EQ(before, AtaDisk);
    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume2)"), UsbDisk);
}

TEST_F(VolumeManagerTest, AChangeWhoseEventTheDriverLostDoesNotOutliveTheLoss) {
    constexpr auto DataLoss = HRESULT(0x8007048c);

    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume2)"), AtaDisk);
    // The driver dropped the event of the change, and says so instead.
    machine.table.volumes[1].extentDisks = {13};
    logger.Interrupt(DataLoss);
    logger.AwaitDelivery();
    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume2)"), UsbDisk);
}

TEST_F(VolumeManagerTest, AVolumeOverSeveralDisksGivesTheFirstWithAWarning) {
    constexpr const char* Warning = "multiple disks volume detected !";

    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume4)"), UsbDisk);
    EXPECT_FALSE(host.tracer.Has(600, Warning));
    EXPECT_EQ(machine.storage.TakeRequests(sim::ioctl::DiskExtents).at(0).access, 0x100088u);

    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskDmVolumes\PhysicalDmVolumes\BlockVolume1)"), ScsiDisk);
    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume6)"), ScsiDisk);
    EXPECT_EQ(host.tracer.Count(600, Warning), 2u);
}

TEST_F(VolumeManagerTest, AMissingDiskIsRememberedAndAFailureIsNot) {
    machine.Device(UsbDisk).present = false;
    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume4)"), L"");
    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume4)"), L"");
    EXPECT_EQ(Resolutions(), 1u);

    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume9)"), L"0x8000004b");
    EXPECT_TRUE(
        host.tracer.Has(300, R"(NtCreateFile failed. volume path = \Device\HarddiskVolume9 status = c0000034)"));
    machine.table.volumes.push_back({L"Volume{9}", LR"(\Device\HarddiskVolume9)", {0}});
    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume9)"), AtaDisk);

    EXPECT_EQ(DiskOf(LR"(\Device\CdRom0)"), L"0x80000042");
    EXPECT_EQ(DiskOf(nullptr), L"0x8000004b");

    // A disk that is gone since the list was made is missing too. One that does not open for another reason may be the
    // one, unless a later disk has the number.
    machine.Device(AtaDisk).drives[0].openError = ERROR_NOT_READY;
    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume2)"), L"0x80010100");
    machine.Device(AtaDisk).drives[0].openError = ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume2)"), L"");
}

TEST_F(VolumeManagerTest, OneFailedCallOfTheDiskWalkIsAFailureForBothManagersAndIsNotRemembered) {
    const auto disks = host.Create<IDiskManager>(0x02f582f5);
    const std::pair<const char*, std::function<std::wstring()>> managers[] = {
        {"volume manager", [&] { return DiskOf(LR"(\Device\HarddiskVolume4)"); }},
        {"disk manager",
         [&] {
             oxa::objptr_t<IDisk> disk;
             const ResultCode code =
                 disks->GetDiskByKernelPath(LR"(\\?\GLOBALROOT\Device\HarddiskVolume4)", disk.put());
             return disk ? TextOf(disk, &IDisk::GetDeviceInstancePath) : CodeText(code);
         }},
    };
    for (const auto& [name, find] : managers) {
        SCOPED_TRACE(name);
        const uint32_t calls = FailEachInTurn(machine.failure, [&] {
            ASSERT_EQ(logger.Raise({3, 0x0d, 0xf1}).size(), 1u);
            logger.AwaitDelivery();
            const std::wstring found = find();
            machine.failure.Disarm();
            EXPECT_TRUE(found == UsbDisk || (machine.failure.HasStruck() && found.starts_with(L"0x8"))) << found;
            EXPECT_EQ(find(), UsbDisk);
        });
        EXPECT_GE(calls, 6u);
    }
}

TEST_F(VolumeManagerTest, AResolutionWithoutMemoryLeavesNoIdAndRemembersNothing) {
    host.tracer.SetLevel(0);
    const auto attempt = [&] {
        // On a failure, `DiskOf` finds the id empty.
        const std::wstring found = DiskOf(LR"(\Device\HarddiskVolume4)");
        heap.failure.Disarm();
        EXPECT_TRUE(found == UsbDisk || (heap.failure.HasStruck() && found.starts_with(L"0x8"))) << found;
        EXPECT_EQ(DiskOf(LR"(\Device\HarddiskVolume4)"), UsbDisk);
        ASSERT_EQ(logger.Raise({3, 0x0d, 0xf1}).size(), 1u);
        logger.AwaitDelivery();
    };
    EXPECT_GT(FailEachInTurn(heap.failure, attempt), 0u);
}

TEST_F(VolumeManagerTest, AMediaHashThatDoesNotFitIsFetchedWithOneRetry) {
    std::wstring hash;
    bool grows = false;
    driver.On(MediaHashCommand, [&](sim::Exchange& exchange) {
        hash.append(grows ? 100 : 0, L'g');
        const Bytes head = sim::Words({0, 0, 0, hash.size() * 2});
        const Bytes whole = Bytes(head).Text(hash);
        return exchange.Reply(whole.size() <= exchange.room.size() ? whole : head);
    });

    CdMediaInfo info;
    for (const auto& [length, requests] : {std::pair{39u, 1u}, {40u, 2u}, {300u, 2u}, {32u, 1u}}) {
        hash.assign(length, L'c');
        const size_t before = driver.Requests(MediaHashCommand).size();
        EXPECT_OK(manager->GetCdMediaInfo(LR"(\Device\CdRom0\)", info));
        EXPECT_EQ(std::wstring(info.mediaHash.view()), hash);
        EXPECT_EQ(driver.Requests(MediaHashCommand).size() - before, requests) << length;
    }
    EXPECT_EQ(driver.Requests(MediaHashCommand).back(),
              Wire(0x578, sim::Words({0, 0, 0, 30}).Text(LR"(\Device\CdRom0\)")));

    grows = true;
    EXPECT_CODE(manager->GetCdMediaInfo(LR"(\Device\CdRom0)", info), 0x8000004b);
    EXPECT_TRUE(host.tracer.Has(300, "QRT_DC_CalcMediaHash failed. res = 8007007a"));
    EXPECT_EQ(info.mediaHash.size(), 32u);
}

TEST_F(VolumeManagerTest, TheReadableVolumesAreAppendedInTheCallersMemory) {
    machine.table.volumes.resize(5);
    machine.table.volumes[4].deviceName.clear();

    oxa::types::vector_t<VolumeInfo> volumes(1, &host.allocator);
    ASSERT_OK(manager->GetVolumesInfo(volumes));
    Texts rows;
    for (const VolumeInfo& volume : volumes)
        rows.emplace_back(volume.name + L"|" + volume.nativeName + L"|" + volume.label + L"|" + volume.fileSystem);
    EXPECT_EQ(rows, (Texts{L"|||", LR"(\\?\Volume{1}\|\Device\HarddiskVolume1|Boot|NTFS)",
                           LR"(\\?\Volume{2}\|\Device\HarddiskVolume2||NTFS)",
                           LR"(\\?\Volume{4}\|\Device\HarddiskVolume4|STICK|FAT32)"}));
    EXPECT_EQ(volumes.back().name.get_allocator(), &host.allocator);
    EXPECT_TRUE(host.tracer.Has(300, R"(GetVolumeInformation failed. name = \\?\Volume{3}\ res = 21)"));
    EXPECT_TRUE(host.tracer.Has(300, R"(QueryDosDevice failed. name = \\?\Volume{5} res = 2)"));
    EXPECT_TRUE(host.tracer.Has(700, "GetVolumesInfo: volumes size = 4"));

    machine.table.volumes.clear();
    EXPECT_CODE(manager->GetVolumesInfo(volumes), 0x8000004b);
    EXPECT_TRUE(host.tracer.Has(300, "FindFirstVolume failed. res = 12"));
}

TEST_F(VolumeManagerTest, ItsFilterAndApplicationLastAsLongAsItDoes) {
    const auto filters = applications.Filters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].flags, 0x08020000u);
    EXPECT_EQ(filters[0].processingType, 1u);

    manager.reset();
    EXPECT_EQ(driver.Requests(0x3f4).size(), 1u);
    EXPECT_TRUE(applications.Registered().empty());

    for (const uint32_t command : {0x3ec, 0x3f3}) {
        driver.Fail(command, E_ACCESSDENIED, 1);
        EXPECT_CODE(host.Create(VolumeManagerClass, manager), 0x80000045);
        EXPECT_TRUE(applications.Registered().empty());
    }
    EXPECT_TRUE(host.tracer.Has(300, "RegisterApplication failed."));
    EXPECT_TRUE(host.tracer.Has(300, "SubmitFilter failed"));
}

TEST_F(VolumeManagerTest, AHandlerThatOutlivesTheManagerNoLongerReachesIt) {
    ClingingApplication application(*host.Service<IApplicationFactory089>());
    host.locator.Publish(IApplicationFactory089::Id, *application.Identity());
    manager = host.Create<IVolumeManager>(VolumeManagerClass);
    host.locator.Withdraw(IApplicationFactory089::Id);
    EXPECT_OK(application.handler->OnAsyncEvent(nullptr, 0));

    // The manager's memory is inaccessible from here on.
    manager.reset();
    EXPECT_TRUE(host.tracer.Has(300, "VolumeManager::FinalRelease()")) << host.tracer.Text();
    EXPECT_ANY_THROW(application.handler->OnAsyncEvent(nullptr, 0));
}

} // namespace
