#include "support/interception_test.h"
#include "verdict_bytes.h"

#include <fltuser.h>

#include <map>
#include <mutex>
#include <thread>

namespace {

using zorv::IEvent089;

class SyncMessageLoopTest : public InterceptionTest {
protected:
    /// Sixteen events whose handlers wait for one another, so that each runs on another thread.
    void OnEveryThread(const std::function<void()>& check) {
        std::atomic<uint32_t> inside = 0;
        const auto filter = Submit(NewClient(), NewHandler([&](IEvent089&) {
                                       check();
                                       ++inside;
                                       EXPECT_TRUE(WaitUntil([&] { return inside == 16; }));
                                   }));
        for (int i = 0; i < 16; ++i)
            events.Raise(FileEvent().For(filter));
        ASSERT_TRUE(WaitUntil([&] { return events.Unanswered() == 0; }));
    }

    void ExpectNoThreadHasAToken() {
        OnEveryThread([] { EXPECT_FALSE(ThreadHasToken()); });
    }

    /// Once what failed them has passed, the loop threads answer at once.
    void ExpectEventsAnswered(const sim::Event::FilterRecord& filter) {
        EXPECT_TRUE(events.Ask(FileEvent().For(filter)).Denies());
        for (int i = 0; i < 32; ++i)
            events.Raise(FileEvent().For(filter));
        EXPECT_TRUE(WaitUntil([&] { return events.Unanswered() == 0; }));
    }
};

/// The attempts of each thread that a replaced call fails.
class FailuresByThread {
public:
    void Count() {
        const std::scoped_lock guard(m_lock);
        ++m_failures[GetCurrentThreadId()];
    }

    /// Each of the 16 loop threads has failed at least that often.
    bool EachThreadAtLeast(uint32_t attempts) {
        const std::scoped_lock guard(m_lock);
        return m_failures.size() == 16 &&
               std::ranges::all_of(m_failures, [&](auto& thread) { return thread.second >= attempts; });
    }

private:
    std::mutex m_lock;
    std::map<DWORD, uint32_t> m_failures;
};

TEST_F(SyncMessageLoopTest, TheCallAfterTheVerdictHasATokenAndNoLaterEventHas) {
    ScriptedHandler& handler = Intercept([](IEvent089& event) {
        EXPECT_OK(event.Postpone(true));
        EXPECT_FALSE(ThreadHasToken());
    });
    handler.afterVerdict = [](IEvent089&) {
        EXPECT_TRUE(ThreadHasToken());
        throw 7;
    };

    EXPECT_EQ(events.Ask(FileEvent()).request, ReplyBytes(0x415, sim::Events::FirstMark, 1, 0, {{0x80}}));
    ExpectNoThreadHasAToken();
    EXPECT_EQ(handler.afterVerdictCalls, 1u);
}

TEST_F(SyncMessageLoopTest, AThreadIsRevertedHoweverItCameByItsToken) {
    Handle(FileEvent(), [](IEvent089& event) {
        EXPECT_OK(event.ImpersonateImmediately());
        throw std::runtime_error("left impersonating");
    });
    Handle(FileEvent(), [](IEvent089& event) {
        EXPECT_OK(event.ImpersonateImmediately());
        std::thread([&] { event.RevertImpersonation(); }).join();
    });
    events.Ask(FileEvent().For({.appId = 9, .filterId = 9, .flags = 0x100000, .presetVerdict = 0x82}));

    ExpectNoThreadHasAToken();
}

TEST_F(SyncMessageLoopTest, ATokenTakenThroughAnotherEventEndsWithTheMessage) {
    oxa::objptr_t<IEvent089> postponed;
    ScriptedHandler& keeper = NewHandler();
    keeper.onAsync = [](IEvent089& event) { EXPECT_OK(event.Postpone(true)); };
    keeper.onPostponed = [&](IEvent089& event) { postponed = &event; };
    logger.Raise(FileEvent().For(SubmitNonBlocking(NewClient(), keeper)));
    ASSERT_TRUE(WaitUntil([&] { return keeper.postponedCalls == 1; }));

    const auto impersonate = [](IEvent089& other) {
        EXPECT_OK(other.ImpersonateImmediately());
        EXPECT_TRUE(ThreadHasToken());
    };
    Handle(FileEvent(), [&](IEvent089&) { impersonate(*postponed); });
    Handle(FileEvent(), [&](IEvent089& outer) { Handle(FileEvent(), [&](IEvent089&) { impersonate(outer); }); });

    ExpectNoThreadHasAToken();
}

TEST_F(SyncMessageLoopTest, AClientsThreadKeepsTheTokenThatItTookWhenTheVerdictGivesTheLoopThreadOneToo) {
    oxa::objptr_t<IEvent089> kept;
    std::atomic<bool> answered = false;
    std::optional<bool> impersonatingAfterTheVerdict;
    std::optional<bool> tokenAfterTheRevert;
    std::thread client;
    const auto filter = Submit(NewClient(), NewHandler([&](IEvent089& event) {
                                   kept = &event;
                                   std::atomic<bool> impersonated = false;
                                   client = std::thread([&] {
                                       EXPECT_OK(kept->ImpersonateImmediately());
                                       impersonated = true;
                                       ASSERT_TRUE(WaitUntil([&] { return answered.load(); }));
                                       bool impersonating = false;
                                       EXPECT_OK(kept->IsImpersonating(impersonating));
                                       impersonatingAfterTheVerdict = impersonating && ThreadHasToken();
                                       EXPECT_OK(kept->RevertImpersonation());
                                       tokenAfterTheRevert = ThreadHasToken();
                                   });
                                   EXPECT_TRUE(WaitUntil([&] { return impersonated.load(); }));
                               }));
    sim::Event event = FileEvent();
    // The next application's filter comes with a preset verdict, which the verdict carries.
    sim::Event::FilterRecord preset = Submit(NewClient(), NewHandler());
    preset.flags |= 0x100000;
    preset.presetVerdict = 0x82;
    event.filters = {filter, preset};

    events.Ask(event);
    OnEveryThread([] {}); // the loop thread has reverted
    answered = true;
    client.join();
    EXPECT_EQ(impersonatingAfterTheVerdict, true);
    EXPECT_EQ(tokenAfterTheRevert, false);
}

TEST_F(SyncMessageLoopTest, AMalformedMessageReachesNoHandlerAndGetsTheEmptyVerdict) {
    ScriptedHandler& handler = NewHandler(Deny);
    const sim::Event event = FileEvent().For(Submit(NewClient(), handler));

    const uint32_t mark = events.RaiseBytes(event.Encode(0).SetU32(40, 0x10000000));
    EXPECT_EQ(events.Await(mark).request, ReplyBytes(0x415, mark, 0, 0, {}));
    EXPECT_EQ(handler.syncCalls, 0u);
    EXPECT_TRUE(WaitUntil([&] { return host.tracer.Has(300, "8000005c"); }));
    EXPECT_TRUE(events.Ask(event).Denies());
}

TEST_F(SyncMessageLoopTest, WhicheverAllocationFailsAMessageGetsOneVerdict) {
    sim::Event event = FileEvent();
    event.filters.assign(70, Submit(NewClient(), NewHandler(Deny)));
    OnEveryThread([] {});

    EXPECT_GE(FailEachInTurn(heap.failure,
                             [&] {
                                 const bool denied = events.Ask(event).Denies();
                                 EXPECT_TRUE(denied || heap.failure.HasStruck());
                             }),
              2u);
    OnEveryThread([] {});
}

TEST_F(SyncMessageLoopTest, TheLastInterceptorGoesUnderLoadAndANewOneTakesOver) {
    host.tracer.SetLevel(300);
    Client& client = NewClient();
    ScriptedHandler& handler = NewHandler(Deny);
    const auto filter = Submit(client, handler);
    std::atomic<bool> done = false;
    std::thread load([&] {
        for (uint32_t i = 0; !done; ++i) {
            events.Raise(FileEvent().For(filter).PaddedTo(i % 4 == 0 ? 3000 : 0));
            std::ignore = WaitUntil([&] { return done || events.Unanswered() < 64; });
        }
    });

    for (int round = 0; round < 4; ++round) {
        const uint32_t calls = handler.syncCalls;
        EXPECT_TRUE(WaitUntil([&] { return handler.syncCalls > calls + 50; }));
        client.interceptor.reset();
        EXPECT_EQ(host.threadManager.RunningThreads(), 0u);
        EXPECT_OK(client.application->CreateInterceptor(client.interceptor.put()));
        EXPECT_OK(client.interceptor->AttachHandlerToFilter(filter.filterId, &handler));
    }
    done = true;
    load.join();

    EXPECT_TRUE(WaitUntil([&] { return events.Unanswered() == 0; }));
    EXPECT_EQ(driver.Ports().size(), 1u);
    EXPECT_EQ(host.tracer.Text(), "");
}

TEST_F(SyncMessageLoopTest, MessagesThatArriveWhileStoppingGetTheEmptyVerdict) {
    std::atomic<uint32_t> reads = 0;
    const auto count = SIM_REPLACE(library.Module(), FilterGetMessage, [&](auto original, auto... args) {
        const HRESULT hr = original(args...);
        ++reads;
        return hr;
    });
    Client& client = NewClient();
    ScriptedHandler& handler = NewHandler(Deny);
    const auto filter = Submit(client, handler);
    ASSERT_TRUE(WaitUntil([&] { return reads == 16; }));

    // The first wakes a thread; the second finds its read when all threads have ended.
    driver.On(0x401, [&](sim::Exchange&) {
        events.Raise(FileEvent().For(filter).PaddedTo(2000));
        return S_OK;
    });
    const auto late = SIM_REPLACE(library.Module(), CancelIoEx, [&, first = true](auto original, auto... args) mutable {
        if (std::exchange(first, false))
            events.Raise(FileEvent().For(filter));
        return original(args...);
    });
    client.interceptor.reset();

    for (const uint32_t mark : {sim::Events::FirstMark, sim::Events::FirstMark + 1})
        EXPECT_EQ(events.Await(mark).request, ReplyBytes(0x415, mark, 0, 0, {}));
    EXPECT_EQ(handler.syncCalls, 0u);
}

TEST_F(SyncMessageLoopTest, AFailedStartLeavesNoThreadAndCanBeRepeated) {
    Client& client = NewClient();
    client.interceptor.reset();
    const auto create = [&] {
        const oxa::ResultCode code = client.application->CreateInterceptor(client.interceptor.put());
        EXPECT_EQ(host.threadManager.RunningThreads(), code == 0 ? 16u : 0u);
        return code;
    };

    host.locator.Withdraw(oxa::IObjectProvider::Id);
    EXPECT_CODE(create(), 0x8000004c) << "no thread can make a back end";
    host.locator.Publish(oxa::IObjectProvider::Id, host.objectProvider);

    for (const uint32_t nth : {1, 2, 9, 17}) {
        host.threadManager.failure.Arm(nth);
        EXPECT_CODE(create(), 0x8000006c);
    }
    EXPECT_OK(create());
    OnEveryThread([] {});
}

TEST_F(SyncMessageLoopTest, WhileTheDriverIsGoneEachThreadTracesItsFailuresOnceAndThenAnswersAtOnce) {
    constexpr auto Gone = HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    constexpr uint32_t Attempts = 9; // the last after a pause of a second
    std::atomic<bool> gone = true;
    FailuresByThread failures;
    const auto fail = SIM_REPLACE(library.Module(), FilterGetMessage, [&](auto original, auto... args) {
        if (!gone)
            return original(args...);
        failures.Count();
        return Gone;
    });
    Client& client = NewClient();
    const auto filter = Submit(client, NewHandler(Deny));

    ASSERT_TRUE(WaitUntil([&] { return failures.EachThreadAtLeast(Attempts); }));
    const uint32_t records = host.tracer.Count(300, "HRESULT = 0x80070006");
    EXPECT_GE(records, 16u);
    EXPECT_LE(records, 32u);

    gone = false;
    ExpectEventsAnswered(filter);
    EXPECT_EQ(host.tracer.Count(300, "HRESULT = 0x80070006"), records);
    client.interceptor.reset();
}

TEST_F(SyncMessageLoopTest, WhileNoMessageBlockCanBeHadEachThreadTracesItsFailuresOnceAndThenAnswersAtOnce) {
    constexpr SIZE_T BlockSize = 1120;
    constexpr uint32_t Attempts = 9; // the last after a pause of a second
    std::atomic<bool> short_of_memory = true;
    FailuresByThread failures;
    const auto refuse =
        SIM_REPLACE(library.Module(), HeapAlloc, [&](auto original, HANDLE heap, DWORD flags, SIZE_T size) -> void* {
            if (!short_of_memory || size != BlockSize)
                return original(heap, flags, size);
            failures.Count();
            return nullptr;
        });
    Client& client = NewClient();
    const auto filter = Submit(client, NewHandler(Deny));

    ASSERT_TRUE(WaitUntil([&] { return failures.EachThreadAtLeast(Attempts); }));
    const size_t records = host.tracer.Count(300, "");
    EXPECT_GE(records, 16u);
    EXPECT_LE(records, 32u);
    EXPECT_EQ(host.tracer.Count(300, "No memory for a message block"), records);

    short_of_memory = false;
    ExpectEventsAnswered(filter);
    EXPECT_EQ(host.tracer.Count(300, ""), records);
    client.interceptor.reset();
}

} // namespace
