#include "devices/machine_test.h"

#include "sim/driver/applications.h"
#include "sim/driver/logger.h"

namespace {

using namespace zorv::device;

/// No Windows call is replaced here: this shows that the real ones accept what the simulated ones do.
using OwnMachineTest = LibraryTest;

TEST_F(OwnMachineTest, ItsDevicesAreListed) {
    oxa::objptr_t<IDeviceEnumerator> enumerator;
    ASSERT_OK(host.Service<IDeviceManager>()->GetInstalledDevices(select_options::All, enumerator.put()));
    const auto devices = Drain<IDevice>(*enumerator);
    enumerator.reset();
    // The devices keep their set, which must count as open to the check that follows every test.
    EXPECT_EQ(handles.OpenHandles(), 1u);

    ASSERT_FALSE(devices.empty());
    size_t withClass = 0;
    for (const auto& device : devices) {
        EXPECT_TRUE(TextOf(device, &IDevice::GetDeviceInstancePath).find(L'\\') != std::wstring::npos);
        const std::wstring classGuid = TextOf(device, &IDevice::GetDeviceClassGuid);
        withClass += classGuid.size() == 38 && classGuid.starts_with(L'{');
    }
    EXPECT_GT(withClass, 0u);
}

TEST_F(OwnMachineTest, ItsVolumesIncludeTheOneOfDriveC) {
    wchar_t driveC[MAX_PATH];
    ASSERT_NE(QueryDosDeviceW(L"C:", driveC, MAX_PATH), 0u);

    driver.Use<sim::Applications>();
    driver.Use<sim::Logger>();
    oxa::types::vector_t<VolumeInfo> volumes;
    ASSERT_OK(host.Create<IVolumeManager>(zorv::class_id::VolumeManager)->GetVolumesInfo(volumes));

    const auto* volume = std::ranges::find_if(volumes, [&](const VolumeInfo& row) { return row.nativeName == driveC; });
    ASSERT_NE(volume, volumes.end());
    EXPECT_TRUE(volume->name.view().starts_with(LR"(\\?\Volume{)"));
    EXPECT_FALSE(volume->fileSystem.empty());
}

} // namespace
