#include "support/results.h"

#include "sim/windows/import_replacement.h"
#include "utils/os_version.h"
#include "utils/wow64.h"

#include <oxa/rtl/exception.h>
#include <oxa/system/wow64_tools.h>

#include <map>

namespace {

/// A 64-bit Windows. The framework keeps its first answer, so only one test may ask it.
class Wow64Test : public testing::Test {
protected:
    static BOOL WINAPI IsWow64(HANDLE, BOOL* answer) { return *answer = TRUE; }
    static BOOL WINAPI Disable(void** cookie) {
        SetLastError(ERROR_ACCESS_DENIED);
        *cookie = &s_redirected;
        return std::exchange(s_redirected, false);
    }
    static BOOL WINAPI Revert(void* cookie) { return s_redirected = cookie == &s_redirected; }

    static inline bool s_redirected = true;

    std::map<std::string, void*> functions = {
        {"IsWow64Process", reinterpret_cast<void*>(IsWow64)},
        {"Wow64DisableWow64FsRedirection", reinterpret_cast<void*>(Disable)},
        {"Wow64RevertWow64FsRedirection", reinterpret_cast<void*>(Revert)},
    };
    sim::ScopedImport lookUp = SIM_REPLACE(sim::ThisProgram(), GetProcAddress, [this](auto, HMODULE, const char* name) {
        return reinterpret_cast<FARPROC>(functions[name]);
    });
};

TEST_F(Wow64Test, TheGuardRevertsWithItsOwnCookieAndThrowsWhenItCannotDisable) {
    {
        const oxa::Wow64FsRedirectionGuard guard;
        EXPECT_FALSE(s_redirected);
        EXPECT_THROW(const oxa::Wow64FsRedirectionGuard refused, oxa::CheckResultFailedException);
    }
    EXPECT_TRUE(s_redirected);
}

TEST_F(Wow64Test, AWindowsWithoutTheFunctionsCountsAsOneWithoutWow64) {
    zorv::Wow64Functions present;
    EXPECT_TRUE(present.DisableRedirection());
    present.RevertRedirection();
    EXPECT_TRUE(s_redirected);

    functions.erase("IsWow64Process");
    zorv::Wow64Functions absent;
    EXPECT_FALSE(absent.DisableRedirection());
    absent.RevertRedirection();
    EXPECT_TRUE(s_redirected);
}

TEST(OsVersionTest, WindowsIsAskedOnce) {
    int calls = 0;
    const auto windows = SIM_REPLACE(sim::ThisProgram(), GetVersionExW, [&](auto, OSVERSIONINFOW* info) {
        *reinterpret_cast<OSVERSIONINFOEXW*>(info) = {284, 6, 2, 9200, 2, {}, 3, 0, 0, 0, 0};
        return ++calls;
    });

    zorv::OsVersion version;
    EXPECT_OK(zorv::GetCachedOsVersion(version));
    EXPECT_OK(zorv::GetCachedOsVersion(version = {}));
    EXPECT_EQ(sim::Bytes::From(&version, sizeof version), sim::Words({6, 2, 9200, 3}));
    EXPECT_EQ(calls, 1);
}

} // namespace
