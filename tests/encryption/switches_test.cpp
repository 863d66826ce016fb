#include "support/library_test.h"

#include "sim/driver/processes.h"

#include <zorv/encryption.h>
#include <zorv/process.h>

namespace {

using namespace zorv::encryption;
using sim::Hex;
using SwitchesTest = LibraryTest;

TEST_F(SwitchesTest, VolumeProtectionSendsTheFlagAndTheName) {
    const auto protection = host.Create<IFdeProtection>(zorv::class_id::FdeProtection);
    driver.Answer(0x6b5);
    EXPECT_OK(protection->EnableForVolume(L"C:"));
    EXPECT_OK(protection->DisableForVolume(L""));
    EXPECT_CODE(protection->EnableForVolume(std::wstring(260, L'v').c_str()), 0x80000046);
    EXPECT_CODE(protection->DisableForVolume(nullptr), 0x80000046);
    EXPECT_EQ(driver.Requests(0x6b5), (Requests{Wire(0x6b5, Hex("01 4300 3a00 0000")), Wire(0x6b5, Hex("00 0000"))}));
}

TEST_F(SwitchesTest, ABareRequestIsSentOnceAndReportedOnce) {
    const auto encryption = host.Create<IEncryptionLibrary>(zorv::class_id::EncryptionLibrary);
    driver.Answer(0x648, {}, E_ACCESSDENIED);
    driver.Answer(0x649);
    driver.ClearRequests();
    EXPECT_CODE(encryption->SendRequest648(), 0x80000045);
    EXPECT_OK(encryption->SendRequest649());
    EXPECT_EQ(driver.Requests(), (Requests{Wire(0x648), Wire(0x649)}));
    EXPECT_EQ(host.tracer.Count(300, "HRESULT = 0x80070005. "), 1u);
}

TEST_F(SwitchesTest, TheAccessModeShowsInTheProcessFlags) {
    driver.Use<sim::Processes>();
    const auto modes = host.Create<IEncryptedFileAccessModeManager>(zorv::class_id::EncryptedFileAccessModeManager);
    const auto tools = host.Service<zorv::IProcessTools>();
    ASSERT_OK(tools->UpdateFlags(77, 0x3, 0));

    const std::pair<uint32_t, uint32_t> modesAndFlags[] = {{0, 0x1003}, {2, 0x1003}, {1, 0x3}, {2, 0x3}};
    for (const auto& [mode, expected] : modesAndFlags) {
        uint32_t flags = 0;
        EXPECT_OK(modes->SetAccessMode(77, mode));
        EXPECT_OK(tools->GetFlags(77, flags));
        EXPECT_CODE(flags, expected);
    }

    EXPECT_CODE(modes->SetAccessMode(0, 0), 0x80000046);
    host.locator.Withdraw(zorv::IProcessTools::Id);
    EXPECT_CODE(modes->SetAccessMode(77, 0), 0x8000004c);
}

} // namespace
