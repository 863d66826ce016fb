#include "support/results.h"

#include "sim/windows/import_replacement.h"

#include <oxa/system/native_thread.h>

#include <process.h>

namespace {

DWORD ExitCodeOf(oxa::ThreadTask task) {
    oxa::NativeThread thread;
    EXPECT_OK(thread.Start(std::move(task)));
    EXPECT_OK(thread.Join());
    DWORD code = 0;
    GetExitCodeThread(thread.Handle(), &code);
    EXPECT_OK(thread.Close());
    return code;
}

TEST(NativeThreadTest, TheTaskGivesTheExitCodeAndIsDestroyedWithItsThread) {
    const auto owned = std::make_shared<int>(7);
    EXPECT_EQ(ExitCodeOf([owned] { return *owned; }), 7u);
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_CODE(ExitCodeOf([]() -> uint32_t { throw std::bad_alloc(); }), 0x80000041);
}

TEST(NativeThreadTest, AFailedStartIsAFailureEvenWithoutALastError) {
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    const auto refuse = SIM_REPLACE(sim::ThisProgram(), _beginthreadex, [&](auto, auto...) {
        SetLastError(error);
        return 0;
    });
    const auto owned = std::make_shared<int>(7);
    oxa::NativeThread thread;

    EXPECT_CODE(thread.Start([owned] { return 0; }), 0x80000041);
    error = 0;
    EXPECT_CODE(thread.Start([owned] { return 0; }), 0x80000040);
    EXPECT_FALSE(thread.IsJoinable());
    EXPECT_EQ(owned.use_count(), 1);
}

} // namespace
