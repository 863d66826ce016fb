#include "support/results.h"
#include "support/wait.h"

#include "sim/countdown.h"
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

/// Counts the module references that this program's code takes and gives back while it lives. The loader tells nobody
/// how many a module has: `GetModuleHandleExW` succeeds however many there are.
class ModuleReferences {
public:
    int32_t Held() const { return m_held; }

private:
    std::atomic<int32_t> m_held = 0;
    const sim::ScopedImport m_take = SIM_REPLACE(
        sim::ThisProgram(), GetModuleHandleExW, [this](auto original, DWORD flags, LPCWSTR name, HMODULE* module) {
            const BOOL taken = original(flags, name, module);
            if (taken && !(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))
                ++m_held;
            return taken;
        });
    const sim::ScopedImport m_give =
        SIM_REPLACE(sim::ThisProgram(), FreeLibrary, [this](auto original, HMODULE module) {
            --m_held;
            return original(module);
        });
    const sim::ScopedImport m_giveAndEnd =
        SIM_REPLACE(sim::ThisProgram(), FreeLibraryAndExitThread, [this](auto original, HMODULE module, DWORD code) {
            --m_held;
            original(module, code);
        });
};

TEST(NativeThreadTest, ADetachedTaskKeepsTheModuleInUseUntilItHasReturned) {
    const uint32_t locks = oxa::ModuleLockCount;
    const ModuleReferences references;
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
    EXPECT_EQ(references.Held(), 1);
    const oxa::KernelHandle running(OpenThread(SYNCHRONIZE, FALSE, thread));
    ASSERT_TRUE(running);

    SetEvent(release.Get());
    EXPECT_EQ(WaitForSingleObject(running.Get(), 60'000), WAIT_OBJECT_0);
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(oxa::ModuleLockCount, locks);
    EXPECT_EQ(references.Held(), 0);
}

TEST(NativeThreadTest, ADetachedTaskThatCannotStartGivesEverythingBack) {
    const uint32_t locks = oxa::ModuleLockCount;
    const ModuleReferences references;
    const auto refuse = SIM_REPLACE(sim::ThisProgram(), _beginthreadex, [&](auto, auto...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    });
    const auto owned = std::make_shared<int>(7);

    EXPECT_CODE(oxa::RunDetached([owned] { return 0; }), 0x80000041);
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(oxa::ModuleLockCount, locks);
    EXPECT_EQ(references.Held(), 0);
}

TEST(NativeThreadTest, WorkThatMustBeDoneElsewhereWaitsForAThreadThatCanStart) {
    const ModuleReferences references;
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
    EXPECT_TRUE(WaitUntil([&] { return references.Held() == 0; }));
}

TEST(NativeThreadTest, WorkThatMustBeDoneElsewhereWaitsForMemoryForItsTask) {
    const ModuleReferences references;
    sim::Countdown failure;
    const auto refuse = SIM_REPLACE(sim::ThisProgram(), malloc, [&](auto original, size_t size) {
        return failure.Strikes() ? nullptr : original(size);
    });
    const auto owned = std::make_shared<int>(7);
    std::atomic<bool> done = false;

    // Captures that do not fit in the task itself: the first try needs a block.
    failure.Arm(1);
    oxa::RunDetachedEventually([&done, owned] {
        done = *owned == 7;
        return 0;
    });
    EXPECT_TRUE(failure.HasStruck());
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return owned.use_count() == 1 && references.Held() == 0; }));
}

} // namespace
