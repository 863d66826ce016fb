#include "support/results.h"

#include "sim/host/tracer.h"
#include "sim/windows/import_replacement.h"
#include "utils/errors.h"
#include "utils/registry_hive.h"
#include "utils/security.h"

namespace {

using namespace zorv;

constexpr const wchar_t* Restore = L"SeRestorePrivilege";
constexpr const wchar_t* Backup = L"SeBackupPrivilege";

/// Runs under a token of the thread's own, so that the process's stays as it is.
class PrivilegesTest : public testing::Test {
protected:
    PrivilegesTest() { EXPECT_TRUE(ImpersonateSelf(SecurityImpersonation)); }
    ~PrivilegesTest() override { RevertToSelf(); }

    static uint32_t AttributesOf(const wchar_t* name) {
        uint32_t attributes = 0xbad;
        GetTokenPrivilegeAttributes(name, OpenCurrentToken().Get(), &attributes);
        return attributes;
    }

    sim::Tracer tracer;
};

TEST_F(PrivilegesTest, TheGuardDisablesOnlyWhatItEnabled) {
    SetTokenPrivilegeAttributes(Restore, OpenCurrentToken().Get(), SE_PRIVILEGE_ENABLED);
    {
        const HivePrivilegeGuard guard(&tracer);
        EXPECT_EQ(AttributesOf(Backup), 2u);
    }
    EXPECT_EQ(AttributesOf(Restore), 2u);
    EXPECT_EQ(AttributesOf(Backup), 0u);

    RevertToSelf();
    EXPECT_EQ(AttributesOf(Restore), 0u) << "the process's token was changed";
}

TEST_F(PrivilegesTest, AGuardThatLacksTheSecondPrivilegeGivesTheFirstBack) {
    SetTokenPrivilegeAttributes(Backup, OpenCurrentToken().Get(), SE_PRIVILEGE_REMOVED);

    EXPECT_CODE(Boundary(&tracer, [&] { const HivePrivilegeGuard guard(&tracer); }), 0x8000004b);
    EXPECT_TRUE(tracer.Has(300, "Token must has SeBackupPrivilege privilege"));
    EXPECT_EQ(AttributesOf(Restore), 0u);
}

TEST_F(PrivilegesTest, AListOfPrivilegesIsEnlargedOnceAndThenCountsAsEmpty) {
    DWORD tooSmall = 1;
    const auto growing = SIM_REPLACE(
        sim::ThisProgram(), GetTokenInformation,
        [&](auto original, HANDLE token, TOKEN_INFORMATION_CLASS kind, void* buffer, DWORD size, DWORD* needed) {
            if (tooSmall == 0)
                return original(token, kind, buffer, size, needed);
            --tooSmall;
            *needed = size + 100;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        });

    EXPECT_EQ(AttributesOf(Backup), 0u);
    tooSmall = 2;
    EXPECT_EQ(AttributesOf(Backup), 0xbadu);
    EXPECT_CODE(Boundary(&tracer, [] { AttributesOf(L"SeNoSuchPrivilege"); }), 0x80010100);
}

} // namespace
