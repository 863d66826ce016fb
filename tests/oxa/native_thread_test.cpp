#include "support/results.h"
#include "support/wait.h"

#include "sim/windows/import_replacement.h"

#include <oxa/rtl/objbase.h>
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

/// How many references the process holds to the module that contains this code.
uint32_t ModuleReferences() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleReferences), &module);
    uint32_t references = 0;
    // Each FreeLibrary gives one back; they are all taken again at once.
    while (references < 1000 && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                                   reinterpret_cast<LPCWSTR>(&ModuleReferences), &module))
        ++references;
    for (uint32_t taken = 0; taken < references; ++taken)
        FreeLibrary(module);
    return references;
}

TEST(NativeThreadTest, ADetachedTaskKeepsTheModuleInUseUntilItHasReturned) {
    const uint32_t locks = oxa::ModuleLockCount;
    const oxa::KernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const auto owned = std::make_shared<int>(7);
    std::atomic<DWORD> thread = 0;

    ASSERT_OK(oxa::RunDetached([&, owned] {
        thread = GetCurrentThreadId();
        WaitForSingleObject(release.Get(), INFINITE);
        return 0;
    }));
    ASSERT_TRUE(WaitUntil([&] { return thread != 0; }));
    EXPECT_NE(thread, GetCurrentThreadId());
    EXPECT_EQ(oxa::ModuleLockCount, locks + 1);
    const oxa::KernelHandle running(OpenThread(SYNCHRONIZE, FALSE, thread));
    ASSERT_TRUE(running);

    SetEvent(release.Get());
    EXPECT_EQ(WaitForSingleObject(running.Get(), 60'000), WAIT_OBJECT_0);
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(oxa::ModuleLockCount, locks);
}

TEST(NativeThreadTest, ADetachedTaskThatCannotStartGivesEverythingBack) {
    const uint32_t locks = oxa::ModuleLockCount;
    const uint32_t references = ModuleReferences();
    const auto refuse = SIM_REPLACE(sim::ThisProgram(), _beginthreadex, [&](auto, auto...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    });
    const auto owned = std::make_shared<int>(7);

    EXPECT_CODE(oxa::RunDetached([owned] { return 0; }), 0x80000041);
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(oxa::ModuleLockCount, locks);
    EXPECT_EQ(ModuleReferences(), references);
}

TEST(NativeThreadTest, WorkThatMustBeDoneElsewhereWaitsForAThreadThatCanStart) {
    std::atomic<uint32_t> attempts = 0;
    const auto refuseTwice = SIM_REPLACE(sim::ThisProgram(), _beginthreadex, [&](auto original, auto... args) {
        if (++attempts <= 2) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return uintptr_t{0};
        }
        return original(args...);
    });
    std::atomic<bool> done = false;

    oxa::RunDetachedEventually([&] {
        done = true;
        return 0;
    });
    EXPECT_EQ(attempts, 3u);
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
}

} // namespace
