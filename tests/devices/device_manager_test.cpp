#include "devices/machine_test.h"
#include "support/wait.h"

#include <thread>

namespace {

using namespace zorv::device;
using namespace sim::workstation;
using sim::Bytes;
namespace ioctl = sim::ioctl;

constexpr const wchar_t* Unspecified = L"0x8000004b";

class DeviceManagerTest : public MachineTest {
protected:
    oxa::objptr_t<IDevice> Find(const wchar_t* instanceId) {
        oxa::objptr_t<IDevice> device;
        EXPECT_OK(manager->GetDeviceByInstanceId(instanceId, device.put()));
        return device;
    }

    /// An object that has read nothing yet.
    oxa::objptr_t<IDevice> Fresh(const wchar_t* instanceId) {
        manager = host.Create<IDeviceManager>(0xac601ec8);
        return Find(instanceId);
    }

    oxa::objptr_t<IDeviceEnumerator> Enumerate(uint32_t options) {
        oxa::objptr_t<IDeviceEnumerator> enumerator;
        EXPECT_OK(manager->GetInstalledDevices(select_options::Enum(options), enumerator.put()));
        return enumerator;
    }

    /// The policy, or the code of the failure.
    static uint32_t PolicyOf(const oxa::objptr_t<IDevice>& device) {
        oxa::enum_value_t<removable_policy::Enum> policy;
        const oxa::ResultCode code = device->GetRemovablePolicy(policy);
        return code == 0 ? policy.value : code;
    }

    static Texts TextsOf(const oxa::objptr_t<IDevice>& device) {
        Texts texts;
        for (const auto getter : {&IDevice::GetFriendlyName, &IDevice::GetDescription, &IDevice::GetDeviceInstancePath,
                                  &IDevice::GetParentDeviceInstancePath, &IDevice::GetDeviceClassGuid,
                                  &IDevice::GetSerialNumber, &IDevice::GetBusTypeGuid})
            texts.push_back(TextOf(device, getter));
        return texts;
    }

    const Texts ataTexts = {L"Acme HD500",
                            L"Disk drive",
                            AtaDisk,
                            Controller,
                            L"{4d36e967-e325-11ce-bfc1-08002be10318}",
                            L"    CA-M2143658709  ",
                            L"c8ebdfb0-b510-11d0-80e5-00a0c92542e3"};
    oxa::objptr_t<IDeviceManager> manager = host.Create<IDeviceManager>(0xac601ec8);
};

TEST_F(DeviceManagerTest, ListsThePresentDevicesOrAll) {
    EXPECT_EQ(InstancePathsOf(Drain<IDevice>(*Enumerate(1))),
              (Texts{Root, Controller, AtaDisk, ScsiDisk, UsbDisk, CdDrive}));
    EXPECT_EQ(Drain<IDevice>(*Enumerate(0)).size(), 7u);
    EXPECT_EQ(Drain<IDevice>(*Enumerate(3)).size(), 7u);
}

TEST_F(DeviceManagerTest, DevicesKeepTheirSetAcrossAResetAndOutliveTheEnumerator) {
    auto enumerator = Enumerate(1);
    auto before = Drain<IDevice>(*enumerator);
    EXPECT_TRUE(Drain<IDevice>(*enumerator).empty());

    machine.Device(UnpluggedDisk).present = true;
    ASSERT_OK(enumerator->Reset());
    const auto after = Drain<IDevice>(*enumerator);
    enumerator.reset();

    EXPECT_EQ(TextsOf(before.at(2)), ataTexts);
    EXPECT_EQ(InstancePathsOf(after).at(5), UnpluggedDisk);
    EXPECT_EQ(machine.OpenObjects(), 2u);
    before.clear();
    EXPECT_EQ(machine.OpenObjects(), 1u);
}

TEST_F(DeviceManagerTest, AFailedStepOfAnEnumerationSkipsNoDevice) {
    const auto enumerator = Enumerate(1);
    oxa::objptr_t<IDevice> device;

    machine.failure.Arm(1);
    EXPECT_CODE(enumerator->Reset(), 0x80000045);
    EXPECT_TRUE(host.tracer.Has(300, "GetLastError(): 5"));
    EXPECT_CODE(enumerator->Next(device.put()), 0x8000004b);
    EXPECT_TRUE(host.tracer.Has(300, "zorvpp\t Cannot get device info. Err: 6"));

    ASSERT_OK(enumerator->Reset());
    host.allocator.failure.Arm(1);
    EXPECT_CODE(enumerator->Next(device.put()), 0x80000041);
    EXPECT_EQ(Drain<IDevice>(*enumerator).size(), 6u);
}

TEST_F(DeviceManagerTest, EverySpellingOfAnIdGivesTheOneDeviceWhichReadsEachPropertyOnce) {
    const auto device = Find(LR"(ide\DiskAcme_hd500\5&1)");
    EXPECT_EQ(TextsOf(device), ataTexts);
    EXPECT_EQ(PolicyOf(device), 1u);

    const uint32_t calls = machine.plugAndPlay.Calls();
    EXPECT_EQ(Find(AtaDisk), device);
    EXPECT_EQ(Find(LR"(ide\diskacme_hd500\5&1)"), device);
    EXPECT_EQ(TextsOf(device), ataTexts);
    EXPECT_EQ(PolicyOf(device), 1u);
    EXPECT_EQ(machine.plugAndPlay.Calls(), calls);

    EXPECT_EQ(machine.OpenObjects(), 1u);
}

TEST_F(DeviceManagerTest, TheNameOfABusFindsNoDevice) {
    // SetupAPI takes the name of a bus for all of its devices.
    for (const wchar_t* id : {L"IDE", L"usbstor"}) {
        auto* device = reinterpret_cast<IDevice*>(1);
        EXPECT_CODE(manager->GetDeviceByInstanceId(id, &device), 0x8000004b);
        EXPECT_EQ(device, nullptr);
    }
    EXPECT_EQ(machine.OpenObjects(), 0u);
    EXPECT_EQ(Find(AtaDisk), Find(LR"(ide\diskacme_hd500\5&1)"));
}

TEST_F(DeviceManagerTest, AFailedLookUpGivesNullAndKeepsNothing) {
    const auto expectFailure = [&](oxa::ResultCode code, IDevice* device) {
        EXPECT_CODE(code, 0x8000004b);
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(machine.OpenObjects(), 0u);
    };

    for (const wchar_t* id : {static_cast<const wchar_t*>(nullptr), L"", LR"(IDE\NOSUCH\0)"}) {
        auto* device = reinterpret_cast<IDevice*>(1);
        const oxa::ResultCode code = manager->GetDeviceByInstanceId(id, &device);
        expectFailure(code, device);
    }
    EXPECT_TRUE(host.tracer.Has(300, R"(SetupDiEnumDeviceInfo for IDE\NOSUCH\0 failed)"));

    const uint32_t calls = FailEachInTurn(machine.failure, [&] {
        oxa::objptr_t<IDevice> device;
        const oxa::ResultCode code = manager->GetDeviceByInstanceId(UnpluggedDisk, device.put());
        if (machine.failure.HasStruck())
            expectFailure(code, device.get());
        else
            EXPECT_TRUE(device);
    });
    EXPECT_EQ(calls, 3u);
}

TEST_F(DeviceManagerTest, ThreadsThatAskAtOnceShareOneDeviceAndOneReading) {
    constexpr size_t Count = 8;
    std::atomic<size_t> started = 0;
    std::vector<std::jthread> threads;
    for (size_t index = 0; index < Count; ++index) {
        threads.emplace_back([&] {
            ++started;
            EXPECT_TRUE(WaitUntil([&] { return started == Count; }));
            EXPECT_EQ(TextsOf(Find(AtaDisk)), ataTexts);
        });
    }
    threads.clear();

    EXPECT_EQ(machine.OpenObjects(), 1u);
    EXPECT_EQ(machine.storage.TakeRequests(ioctl::SmartRead).size(), 1u);
}

TEST_F(DeviceManagerTest, PropertiesMayBeLongUnterminatedOrCutShort) {
    const std::wstring id = L"ROOT\\" + std::wstring(180, L'X');
    const std::wstring name(300, L'n');
    machine.table.devices.push_back({.instanceId = id,
                                     .properties = {
                                         {SPDRP_FRIENDLYNAME, Bytes().Text(name).U8('x')},
                                         {SPDRP_DEVICEDESC, Bytes().Text(name.substr(0, 128))},
                                         {SPDRP_CLASSGUID, Bytes().TerminatedText(L"first").TerminatedText(L"second")},
                                         {SPDRP_BUSTYPEGUID, Bytes().Zeros(15)},
                                         {SPDRP_REMOVAL_POLICY, Bytes().U16(1)},
                                     }});

    const auto device = Find(id.c_str());
    EXPECT_EQ(TextsOf(device), (Texts{name, name.substr(0, 128), id, Unspecified, L"first", Unspecified, Unspecified}));
    EXPECT_EQ(PolicyOf(device), 0x8000004bu);
    EXPECT_TRUE(host.tracer.Has(300, "XXX res = d"));
}

TEST_F(DeviceManagerTest, WhicheverCallFailsNoWrongAnswerIsGivenOrKept) {
    for (sim::Countdown* countdown : {&machine.failure, &heap.failure}) {
        const uint32_t calls = FailEachInTurn(*countdown, [&] {
            oxa::objptr_t<IDevice> device;
            if (host.Create<IDeviceManager>(0xac601ec8)->GetDeviceByInstanceId(AtaDisk, device.put()) != 0)
                return;
            const Texts texts = TextsOf(device);
            for (size_t index = 0; index < texts.size(); ++index)
                EXPECT_TRUE(texts[index] == ataTexts[index] || texts[index].starts_with(L"0x8")) << texts[index];
            PolicyOf(device);
            if (!countdown->HasStruck())
                countdown->Arm(0);

            EXPECT_EQ(TextsOf(device), ataTexts);
            EXPECT_EQ(PolicyOf(device), 1u);
            EXPECT_EQ(machine.OpenObjects(), 1u);
        });
        EXPECT_GT(calls, 15u);
    }
}

TEST_F(DeviceManagerTest, TheSerialNumberComesBySmartAndOnlyForAScsiPathByInquiry) {
    machine.Device(AtaDisk).drives[0].ataSerial = std::string("1234\xe9\0 6789abcdefg  ", 20);
    EXPECT_EQ(TextOf(Find(AtaDisk), &IDevice::GetSerialNumber), std::wstring(L"1234\xe9\0 6789abcdefg  ", 20));
    const auto identify = machine.storage.TakeRequests(ioctl::SmartRead).at(0);
    EXPECT_EQ(identify.input, Bytes().Zeros(10).U8(0xec).PadTo(33));
    EXPECT_EQ(identify.room, 545u);

    EXPECT_EQ(TextOf(Find(UsbDisk), &IDevice::GetSerialNumber), Unspecified);
    EXPECT_TRUE(host.tracer.Has(300, R"(0123&0with devicePath = \\?\USBSTOR#DISK&VEN_ACME)"));
    EXPECT_TRUE(machine.storage.TakeRequests(ioctl::ScsiPassThrough).empty());

    EXPECT_EQ(TextOf(Find(ScsiDisk), &IDevice::GetSerialNumber), L" ARRAY-77 ");
    EXPECT_EQ(machine.storage.TakeRequests(ioctl::ScsiPassThrough).at(0).input,
              sim::Hex("2c000000 00000620 01000000 c0000000 02000000 50000000 30000000 12018000 c0").PadTo(592));

    host.tracer.Clear();
    EXPECT_EQ(TextOf(Find(CdDrive), &IDevice::GetSerialNumber), Unspecified);
    EXPECT_EQ(host.tracer.Text(), "");
}

TEST_F(DeviceManagerTest, AShortOrForeignAnswerIsNoSerialNumber) {
    machine.storage.Override(ioctl::SmartRead, {Bytes(55, 'a')});
    EXPECT_EQ(TextOf(Find(AtaDisk), &IDevice::GetSerialNumber), Unspecified);
    EXPECT_TRUE(host.tracer.Has(300, "DeviceIoControl with SMART_RCV_DRIVE_DATA failed. driveName = "));

    const std::pair<Bytes, std::wstring> pages[] = {
        {sim::Hex("00830002 4142"), Unspecified},
        {sim::Hex("00800000 4142"), Unspecified},
        {sim::Hex("008000"), Unspecified},
        {sim::Hex("00800001 41420043"), L"AB"},
        {sim::Hex("008000ff").Append(Bytes(508, 'A')), std::wstring(508, L'A')},
    };
    for (const auto& [page, serial] : pages) {
        machine.storage.Override(ioctl::ScsiPassThrough, {Bytes().Zeros(80).Append(page)});
        EXPECT_EQ(TextOf(Fresh(ScsiDisk), &IDevice::GetSerialNumber), serial) << page;
    }
    EXPECT_TRUE(host.tracer.Has(300, "serialNumber->PageCode = 83err = "));

    // A call that succeeds leaves the thread's last error as it was.
    const auto stale = SIM_REPLACE(library.Module(), DeviceIoControl, [](auto original, auto... args) {
        const BOOL done = original(args...);
        SetLastError(ERROR_CRC);
        return done;
    });
    machine.storage.Override(ioctl::ScsiPassThrough, {Bytes().Zeros(80).Append(sim::Hex("00830002 4142"))});
    EXPECT_EQ(TextOf(Fresh(ScsiDisk), &IDevice::GetSerialNumber), Unspecified);
    EXPECT_TRUE(host.tracer.Has(300, "serialNumber->PageCode = 83err = 17")) << host.tracer.Text();
}

TEST_F(DeviceManagerTest, ADisksRemovalPolicyComesFromItsHotplugAnswerAndAnyOthersFromWindows) {
    EXPECT_EQ(PolicyOf(Find(UsbDisk)), 2u);
    EXPECT_EQ(machine.storage.TakeRequests(ioctl::HotplugInfo).at(0).access, 0x20000000u);
    EXPECT_EQ(PolicyOf(Find(CdDrive)), 3u);
    EXPECT_EQ(PolicyOf(Find(UnpluggedDisk)), 0x8000004bu);
    EXPECT_TRUE(host.tracer.Has(300, "CollectDevicePaths failed for deviceInstancePath = USBSTOR"));

    const std::pair<const char*, uint32_t> answers[] = {
        {"08000000 01000000", 2}, {"08000000 00010000", 2}, {"08000000 00000001", 1}, {"08000000 000000", 0xffffffff}};
    for (const auto& [answer, policy] : answers) {
        machine.storage.Override(ioctl::HotplugInfo, {sim::Hex(answer)});
        EXPECT_EQ(PolicyOf(Fresh(AtaDisk)), policy) << answer;
    }
}

TEST_F(DeviceManagerTest, TheFirstInterfaceThatAnswersDecidesAndAnUndeterminedPolicyIsAskedForAgain) {
    auto& drives = machine.Device(AtaDisk).drives;
    drives = {{.path = L"first", .openError = ERROR_SHARING_VIOLATION},
              {.path = L"second", .ataSerial = std::string(20, '2'), .hotplug = true, .openError = ERROR_NOT_READY},
              {.path = L"third", .ataSerial = std::string(20, '3'), .openError = ERROR_NOT_READY}};
    const auto device = Find(AtaDisk);
    EXPECT_EQ(PolicyOf(device), 0xffffffffu);
    EXPECT_EQ(host.tracer.Count(600, "CreateFile failed. driveName = "), 3u);
    EXPECT_TRUE(host.tracer.Has(600, "driveName = firsterr = 20"));

    drives[1].openError = drives[2].openError = ERROR_SUCCESS;
    EXPECT_EQ(PolicyOf(device), 2u);
    EXPECT_EQ(TextOf(device, &IDevice::GetSerialNumber), std::wstring(20, L'2'));
}

} // namespace
