// How every test program ends: only once none of its threads is still starting.
#include "support/thread_starts.h"

#include <gtest/gtest.h>

#include <oxa/system/handle.h>

namespace {

struct Events {
    oxa::KernelHandle running{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    oxa::KernelHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

DWORD WINAPI RunUntilReleased(void* argument) {
    const auto& events = *static_cast<const Events*>(argument);
    SetEvent(events.running.Get());
    return WaitForSingleObject(events.release.Get(), INFINITE);
}

DWORD WINAPI WaitForOthers(void* /*argument*/) {
    WaitForStartingThreads();
    return 0;
}

TEST(ThreadStartsTest, AThreadIsStartingUntilItHasBegunAndTheEndWaitsForIt) {
    constexpr DWORD WatchdogMs = 60'000;
    Events events;
    DWORD id = 0;
    const oxa::KernelHandle thread(CreateThread(nullptr, 0, RunUntilReleased, &events, CREATE_SUSPENDED, &id));
    ASSERT_TRUE(thread);
    EXPECT_EQ(StartingThread(), id);

    const oxa::KernelHandle waiter(CreateThread(nullptr, 0, WaitForOthers, nullptr, 0, nullptr));
    ASSERT_TRUE(waiter);
    ResumeThread(thread.Get());
    EXPECT_EQ(WaitForSingleObject(waiter.Get(), WatchdogMs), WAIT_OBJECT_0);

    ASSERT_EQ(WaitForSingleObject(events.running.Get(), WatchdogMs), WAIT_OBJECT_0);
    EXPECT_EQ(StartingThread(), 0u);
    SetEvent(events.release.Get());
    EXPECT_EQ(WaitForSingleObject(thread.Get(), WatchdogMs), WAIT_OBJECT_0);
}

} // namespace
