#include "support/library_test.h"

#include <zorv/bsod_assert.h>
#include <zorv/driver_connection.h>

namespace {

using namespace zorv;

/// The machine's own crash settings stay as they are: the key that the library opens is one of the test's.
class BsodAssertTest : public LibraryTest {
protected:
    ~BsodAssertTest() override { RegDeleteKeyW(HKEY_CURRENT_USER, scratch.c_str()); }

    const std::wstring scratch = L"Software\\zorvpp-crash-" + std::to_wstring(GetCurrentProcessId());
    LSTATUS openStatus = ERROR_SUCCESS;
    uint32_t opens = 0;
    const sim::ScopedImport redirection = SIM_REPLACE(
        library.Module(), RegCreateKeyExW, [this](auto original, HKEY root, const wchar_t* path, auto... rest) {
            ++opens;
            EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
            EXPECT_STREQ(path, L"SYSTEM\\CurrentControlSet\\Control\\CrashControl");
            return openStatus ? openStatus : original(HKEY_CURRENT_USER, scratch.c_str(), rest...);
        });
    oxa::objptr_t<IBsodAssertControl> control = host.Service<IBsodAssertControl>();
    oxa::objptr_t<IBsodAssert> trigger = host.Service<IBsodAssert>();
};

TEST_F(BsodAssertTest, ArmingEnablesCrashDumpsOnceAndTheTriggerSendsNothingOfItsOwn) {
    EXPECT_OK(trigger->GenerateBsod());
    EXPECT_EQ(driver.Ports().size(), 0u);

    EXPECT_OK(control->EnableBsodAsserts());
    EXPECT_OK(control->EnableBsodAsserts());
    EXPECT_EQ(opens, 1u);
    DWORD enabled = 0;
    DWORD size = sizeof enabled;
    RegGetValueW(HKEY_CURRENT_USER, scratch.c_str(), L"CrashDumpEnabled", RRF_RT_REG_DWORD, nullptr, &enabled, &size);
    EXPECT_EQ(enabled, 1u);

    EXPECT_OK(trigger->GenerateBsod());
    EXPECT_EQ(driver.Commands(), std::vector<uint32_t>{0x3e9});

    host.locator.Withdraw(IDriverConnection::Id);
    EXPECT_TRUE(oxa::Failed(trigger->GenerateBsod()));
    EXPECT_TRUE(host.tracer.Has(300, "GetDriverConnection failed"));
}

TEST_F(BsodAssertTest, ARegistryFailureLeavesItDisarmedAndALaterCallTriesAgain) {
    openStatus = ERROR_ACCESS_DENIED;
    EXPECT_CODE(control->EnableBsodAsserts(), 0x8000004b);
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x5. Can't open CrashControl key"));

    openStatus = ERROR_SUCCESS;
    const auto refuse = SIM_REPLACE(library.Module(), RegSetValueExW, [](auto...) { return ERROR_WRITE_PROTECT; });
    EXPECT_CODE(control->EnableBsodAsserts(), 0x8000004b);
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x13. Can't open modify crash control behavior"));

    EXPECT_OK(trigger->GenerateBsod());
    EXPECT_EQ(driver.Ports().size(), 0u);
}

} // namespace
