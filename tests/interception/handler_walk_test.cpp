#include "support/interception_test.h"
#include "verdict_bytes.h"

#include "sim/host/performance_monitor.h"

#include <future>

namespace {

using zorv::IEvent089;
using zorv::BasicVerdict::BasicVerdict;
using Flags = std::vector<uint32_t>;

constexpr uint32_t FirstMark = sim::Events::FirstMark;

void Postpone(IEvent089& event) {
    EXPECT_OK(event.Postpone(false));
}

class HandlerWalkTest : public InterceptionTest {};

struct MixedCase {
    const char* name;
    uint32_t repeats = 1;
    uint32_t size = 0;
    void (*afterAllowing)() = [] {};
    const char* error = nullptr;
};

class MixedMessageTest : public InterceptionTest, public testing::WithParamInterface<MixedCase> {};

TEST_P(MixedMessageTest, EachVerdictStandsOnItsOwnEntry) {
    const MixedCase& row = GetParam();
    Client& a = NewClient();
    Client& b = NewClient();
    ScriptedHandler& skipped = NewHandler(Deny);
    ScriptedHandler& allows = NewHandler([&](IEvent089& event) {
        EXPECT_EQ(ParamOf(event, 40), sim::Words({1}));
        Allow(event);
        row.afterAllowing();
    });
    ScriptedHandler& denies = NewHandler([&](IEvent089& event) {
        EXPECT_EQ(ParamOf(event, 40), sim::Words({3 + row.repeats}));
        Deny(event);
    });

    sim::Event event = FileEvent().PaddedTo(row.size).For({0x999, 0x999}).For(Submit(a, allows));
    for (uint32_t i = 0; i < row.repeats; ++i)
        event.For(Submit(a, skipped));
    event.For(Submit(b, skipped));
    ASSERT_OK(b.interceptor->DetachHandlerFromFilter(event.filters.back().filterId));
    event.For(Submit(b, denies));
    for (uint32_t index = 0; sim::Event::FilterRecord & record : event.filters)
        record.parameters = {{40, sim::Words({index++}), 0x2}};

    std::vector<ReplyEntry> entries(event.filters.size());
    entries[1].flags = 0x2;
    entries.back().flags = 0x4;
    EXPECT_EQ(events.Ask(event).request, ReplyBytes(0x415, FirstMark, entries.size(), entries.size() - 1, entries));
    EXPECT_EQ(skipped.syncCalls, 0u);
    EXPECT_EQ(denies.lastFilterId, event.filters.back().filterId);
    EXPECT_EQ(host.tracer.Count(800, "Skip handler. appId = "), 2 + row.repeats);
    EXPECT_EQ(host.tracer.Has(600, "Insufficient dispatchers capacity. acceptedFiltersNum = 65"), entries.size() == 65);
    EXPECT_TRUE(!row.error || host.tracer.Has(300, row.error));
}

const MixedCase MixedCases[] = {
    {.name = "Plain"},
    {.name = "Long", .size = 5000},
    {.name = "With64Filters", .repeats = 60},
    {.name = "With65Filters", .repeats = 61},
    {.name = "SystemException",
     .afterAllowing = [] { throw oxa::SystemException(oxa::result::Locked); },
     .error = "Aggregator::CallDispatcher(): exception in handler 0x"},
    {.name = "StandardException",
     .afterAllowing = [] { throw std::runtime_error("out of ink"); },
     .error = "out of ink"},
    {.name = "ForeignException", .afterAllowing = [] { throw 7; }, .error = "Unknown exception in handler 0x"},
};
INSTANTIATE_TEST_SUITE_P(, MixedMessageTest, testing::ValuesIn(MixedCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(HandlerWalkTest, ADenyEndsTheWalkAndCutsOffTheLaterEntries) {
    Intercept({});
    Intercept({});
    Intercept(Deny);
    ScriptedHandler& later = Intercept(Allow);

    EXPECT_EQ(events.Ask(FileEvent()).request, ReplyBytes(0x415, FirstMark, 3, 2, {{0}, {0}, {4}, {0}}));
    EXPECT_EQ(later.syncCalls, 0u);
    EXPECT_EQ(host.tracer.Count(600, "Clients handler didn't setup any verdict. app id = 258 filter id = 514"), 1u);
    EXPECT_TRUE(host.tracer.Has(600, "TraceEventLife:  event id = 4294995969 event hook id = 3 event major code = 3"));
    EXPECT_EQ(host.tracer.Count(600, " event handler num = 1 app id = 258 filter id = 514"), 2u);
}

TEST_F(HandlerWalkTest, AMessageThatReachesNoHandlerGoesBackWithItsPresetVerdicts) {
    NewClient();
    const sim::Event event = FileEvent()
                                 .For({.appId = 9, .filterId = 1, .presetVerdict = 0x2})
                                 .For({.appId = 9, .filterId = 2, .flags = 0x100000, .presetVerdict = 0x4});

    EXPECT_EQ(events.Ask(event).request, ReplyBytes(0x415, FirstMark, 2, 0, {{0}, {4}}));
    EXPECT_EQ(events.Await(events.RaiseBytes(FileEvent().Encode(0))).request,
              ReplyBytes(0x415, FirstMark + 1, 0, 0, {}));
}

TEST_F(HandlerWalkTest, AfterTheVerdictOnlyTheHandlersThatGaveNoneAreCalled) {
    int token = 0;
    ScriptedHandler& postpones = Intercept([&](IEvent089& event) {
        Postpone(event);
        EXPECT_OK(event.SetUserPtrContext(&token));
    });
    ScriptedHandler& allows = Intercept(Allow);
    ScriptedHandler& silent = Intercept({});
    ScriptedHandler& denies = Intercept(Deny);
    ScriptedHandler& unreached = Intercept({});
    const auto expectContext = [&](void* expected) {
        return [&, expected](IEvent089& event) {
            void* context = &event;
            EXPECT_OK(event.GetUserPtrContext(context));
            EXPECT_EQ(context, expected);
            EXPECT_TRUE(events.IsAnswered(FirstMark));
            EXPECT_FALSE(ThreadHasToken());
        };
    };
    postpones.afterVerdict = expectContext(&token);
    silent.afterVerdict = expectContext(nullptr);

    EXPECT_EQ(events.Ask(FileEvent()).Flags(), (Flags{0, 2, 0, 4}));
    ASSERT_TRUE(WaitUntil([&] { return silent.References() == 1; }));
    EXPECT_EQ(postpones.afterVerdictCalls + silent.afterVerdictCalls, 2u);
    EXPECT_EQ(allows.afterVerdictCalls + denies.afterVerdictCalls + unreached.afterVerdictCalls, 0u);
}

TEST_F(HandlerWalkTest, AskingForImpersonationDoesNotCutOffADeferringDeny) {
    Intercept([](IEvent089& event) { EXPECT_OK(event.Postpone(true)); });
    Intercept([](IEvent089& event) { EXPECT_OK(event.PreReplyAndDeferHandlers(BasicVerdict::Deny, 70)); });

    EXPECT_EQ(events.Ask(FileEvent()).request, ReplyBytes(0x415, FirstMark, 2, 0, {{0x80}, {4, 70}}));
}

TEST_F(HandlerWalkTest, WithoutMemoryAMessageIsStillAnswered) {
    Client& client = NewClient();
    std::vector<oxa::objptr_t<IEvent089>> kept;
    const auto record = Submit(client, NewHandler([&](IEvent089& event) {
                                   // Every handler call then needs a new event object.
                                   kept.emplace_back(&event);
                                   Allow(event);
                               }));
    const auto other = Submit(NewClient(), NewHandler(Deny));

    host.allocator.failure.Arm(2);
    EXPECT_EQ(events.Ask(FileEvent().For(record).For(other)).Flags(), Flags{2}) << "the reply so far";
    EXPECT_TRUE(WaitUntil([&] { return host.tracer.Has(300, "Can't create instance"); }));
}

/// A base, so that the monitor outlives the interceptors.
struct WithMonitor {
    sim::PerformanceMonitor monitor;
};

class MonitoredWalkTest : protected WithMonitor, public InterceptionTest {};

TEST_F(MonitoredWalkTest, TheHostsMonitorIsToldOfEachCallThatReturned) {
    host.locator.Publish(zorv::performance_monitor::IPerformanceMonitor::Id, monitor);
    Intercept([](IEvent089&) { throw 7; });
    Intercept(Postpone);

    events.Ask(FileEvent());
    events.Ask(FileEvent().For({9, 9}));
    ASSERT_TRUE(WaitUntil([&] { return monitor.ended == 2; }));
    EXPECT_EQ(monitor.begun, 1u);
    std::vector<uint32_t> timed;
    for (const auto& time : monitor.Times())
        timed.push_back(time.appId);
    EXPECT_EQ(timed, (Flags{0x102, 0x101, 0x102}));
}

TEST_F(HandlerWalkTest, AHandlersOwnPostponeInACallThatDeniesAsksForNoCallAfterTheVerdict) {
    Client& a = NewClient();
    Client& b = NewClient();
    ScriptedHandler& before = NewHandler();
    ScriptedHandler& denies = NewHandler([](IEvent089& event) {
        EXPECT_OK(event.Postpone(false));
        Deny(event);
    });
    EXPECT_TRUE(events.Ask(FileEvent().For(Submit(a, before)).For(Submit(b, denies))).Denies());
    // The walk lets go of its handlers after the calls after the verdict.
    ASSERT_TRUE(WaitUntil([&] { return before.References() == 1 && denies.References() == 1; }));
    EXPECT_EQ(before.afterVerdictCalls + denies.afterVerdictCalls, 0u);
}

/// The first filter's handler keeps its event and defers; two more follow an unknown one.
class DeferredWalkTest : public InterceptionTest {
protected:
    void Raise() {
        events.Raise(
            FileEvent().For(Submit(client, defers)).For({9, 9}).For(Submit(client, second)).For(Submit(client, third)));
        // The walk holds a reference to each handler, and so does the table.
        ASSERT_TRUE(WaitUntil([&] { return defers.syncCalls == 1 && defers.References() == 1; }));
    }

    static void Defer(IEvent089& event) { EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers()); }

    Client& client = NewClient();
    oxa::objptr_t<IEvent089> kept;
    ScriptedHandler& defers = NewHandler([this](IEvent089& event) {
        kept = &event;
        Defer(event);
    });
    ScriptedHandler& second = NewHandler();
    ScriptedHandler& third = NewHandler(Deny);
};

TEST_F(DeferredWalkTest, TheVerdictGoesOutAtOnceAndNothingIsKept) {
    Raise();
    EXPECT_EQ(events.Await(FirstMark).Flags(), (Flags{0, 0, 0, 0}));
    EXPECT_CODE(kept->Reply(BasicVerdict::Deny), 0x8000006a);
    EXPECT_EQ(second.syncCalls + third.syncCalls, 0u);
    EXPECT_TRUE(WaitUntil([&] { return third.References() == 1; }));
}

TEST_F(DeferredWalkTest, AfterAFailedVerdictAReplyRunsTheRestOnceOnTheirOwnEntries) {
    driver.Fail(0x415, E_FAIL, 1);
    Raise();
    EXPECT_TRUE(host.tracer.Has(300, "QRT_AgSetVerdict failed. res = 80004005 ApplyVerdict started at "));

    EXPECT_OK(kept->Reply(BasicVerdict::Allow));
    EXPECT_EQ(events.Await(FirstMark).request, ReplyBytes(0x415, FirstMark, 4, 3, {{2}, {0}, {0}, {4}}));
    EXPECT_EQ(second.syncCalls, 1u);
    EXPECT_EQ(third.syncCalls, 1u);
    EXPECT_EQ(third.References(), 1u);
}

TEST_F(DeferredWalkTest, AHandlerThatWasRemovedMeanwhileIsNotCalled) {
    driver.Fail(0x415, E_FAIL, 1);
    Raise();
    ASSERT_OK(client.interceptor->RemoveAllFilters(&second));

    EXPECT_OK(kept->Reply(BasicVerdict::Allow));
    EXPECT_TRUE(events.Await(FirstMark).Denies());
    EXPECT_EQ(second.syncCalls, 0u);
    EXPECT_EQ(second.References(), 0u);
    EXPECT_TRUE(host.tracer.Has(600, "Can't lock client's handler"));
}

TEST_F(DeferredWalkTest, NothingRunsWhenTheDispatcherIsGone) {
    driver.Fail(0x415, E_FAIL, 1);
    Raise();
    client.interceptor.reset();

    EXPECT_OK(kept->Reply(BasicVerdict::Allow));
    EXPECT_EQ(second.syncCalls + third.syncCalls, 0u);
    EXPECT_EQ(third.References(), 0u);
}

TEST_F(DeferredWalkTest, APostponeIsRefusedOnceTheDispatcherIsGone) {
    // The Reply finds that no walk can be resumed; before it, nobody has found it yet.
    client.interceptor.reset();
    for (const bool replied : {true, false}) {
        SCOPED_TRACE(replied ? "after the Reply" : "before the Reply");
        driver.Fail(0x415, E_FAIL, 1);
        Client& client = NewClient();
        const oxa::objptr_t<IEvent089> deferring = [&] {
            kept.reset();
            events.Raise(FileEvent().For(Submit(client, defers)).For(Submit(client, second)));
            EXPECT_TRUE(WaitUntil([&] { return kept != nullptr && defers.References() == 1; }));
            return std::exchange(kept, {});
        }();
        client.interceptor.reset();
        if (replied) {
            EXPECT_OK(deferring->Reply(BasicVerdict::Allow));
        }

        EXPECT_CODE(deferring->Postpone(true), 0x8000006a) << "no walk is left to make the calls after the verdict";
    }
}

} // namespace

namespace {

/// After a failed verdict: whether the deferred handlers run, and whether a Postpone made after the first walk's calls
/// is served, is one decision, whoever comes first: the Reply or the walk that keeps the handlers.
class AfterAFailedVerdictTest : public InterceptionTest {
protected:
    AfterAFailedVerdictTest() { driver.Fail(0x415, E_FAIL, 1); }

    Client& a = NewClient();
    Client& b = NewClient();
    oxa::objptr_t<IEvent089> kept;
    ScriptedHandler& defers = NewHandler();
    ScriptedHandler& deferred = NewHandler();
};

TEST_F(AfterAFailedVerdictTest, AReplyMadeDuringTheDeferringCallResumesTheDeferredHandlersOnce) {
    std::atomic<oxa::ResultCode> postponed = oxa::result::Unexpected;
    defers.onSync = [&](IEvent089& event) {
        kept = &event;
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
        EXPECT_OK(event.Postpone(false));
        // Another thread replies while the walk has not yet kept the deferred handlers.
        std::async(std::launch::async, [&] { EXPECT_OK(kept->Reply(BasicVerdict::Allow)); }).get();
    };
    defers.afterVerdict = [&](IEvent089& event) {
        if (postponed == oxa::result::Unexpected)
            postponed = event.Postpone(false);
    };
    const uint32_t mark = events.Raise(FileEvent().For(Submit(a, defers)).For(Submit(b, deferred)));

    ASSERT_TRUE(WaitUntil([&] { return deferred.syncCalls == 1; })) << "the deferred handlers never run";
    EXPECT_TRUE(events.Await(mark).Has(0x2));
    EXPECT_OK(postponed);
    // One call after the first walk's failed verdict, one that the Postpone has asked for.
    EXPECT_TRUE(WaitUntil([&] { return deferred.afterVerdictCalls == 2; }));
    EXPECT_EQ(deferred.syncCalls, 1u);
    kept.reset();
}

TEST_F(AfterAFailedVerdictTest, APostponeThatOnlyAResumedWalkOfHandlersThatHaveGoneCouldServeIsRefused) {
    defers.onSync = [&](IEvent089& event) {
        kept = &event;
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
    };
    const uint32_t mark = events.Raise(FileEvent().For(Submit(a, defers)).For(Submit(b, deferred)));
    // The walk has let go of the handler, and so has kept the deferred ones.
    ASSERT_TRUE(WaitUntil([&] { return kept != nullptr && defers.References() == 1; }));
    b.interceptor.reset();
    b.application.reset();

    EXPECT_CODE(kept->Postpone(false), 0x8000006a) << "no walk is left that would call a handler after the verdict";
    EXPECT_OK(kept->Reply(BasicVerdict::Allow));
    EXPECT_TRUE(events.Await(mark).Has(0x2));
    EXPECT_EQ(defers.afterVerdictCalls + deferred.syncCalls + deferred.afterVerdictCalls, 0u);
    kept.reset();
}

TEST_F(AfterAFailedVerdictTest, APostponeDuringTheResumedWalkIsRefusedOnceNoneOfItsHandlersIsHeld) {
    // The Reply resumes the walk on the calling thread; the deferred handler's application goes inside its call, and
    // then the first walk's kept event is postponed, whose own handler is still held but is not in the resumed walk.
    defers.onSync = [&](IEvent089& event) {
        kept = &event;
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
    };
    std::atomic<oxa::ResultCode> postponed = oxa::result::Unexpected;
    deferred.onSync = [&](IEvent089&) {
        b.interceptor.reset();
        b.application.reset();
        postponed = kept->Postpone(false);
    };
    const uint32_t mark = events.Raise(FileEvent().For(Submit(a, defers)).For(Submit(b, deferred)));
    ASSERT_TRUE(WaitUntil([&] { return kept != nullptr && defers.References() == 1; }));

    EXPECT_OK(kept->Reply(BasicVerdict::Allow));
    EXPECT_TRUE(events.Await(mark).Has(0x2));
    EXPECT_EQ(deferred.syncCalls, 1u);
    EXPECT_EQ(defers.afterVerdictCalls + deferred.afterVerdictCalls, 0u);
    EXPECT_CODE(postponed, 0x8000006a) << "no handler is left that a call after the verdict would reach";
    kept.reset();
}

TEST_F(AfterAFailedVerdictTest, AResumedWalkThatDefersAgainWaitsForAReplyOfItsOwn) {
    // The resumed walk's verdict fails too, and its handler defers the last one: one Reply resumes one walk.
    driver.Fail(0x415, E_FAIL, 2);
    Client& c = NewClient();
    ScriptedHandler& last = NewHandler();
    defers.onSync = [&](IEvent089& event) {
        kept = &event;
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
    };
    oxa::objptr_t<IEvent089> keptAgain;
    deferred.onSync = [&](IEvent089& event) {
        keptAgain = &event;
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
    };
    const uint32_t mark =
        events.Raise(FileEvent().For(Submit(a, defers)).For(Submit(b, deferred)).For(Submit(c, last)));
    ASSERT_TRUE(WaitUntil([&] { return kept != nullptr && defers.References() == 1; }));

    EXPECT_OK(kept->Reply(BasicVerdict::Allow));
    ASSERT_EQ(deferred.syncCalls, 1u);
    EXPECT_EQ(last.syncCalls, 0u) << "no Reply has come since the second deferral";
    ASSERT_TRUE(keptAgain != nullptr);
    EXPECT_OK(keptAgain->Reply(BasicVerdict::Allow));
    EXPECT_EQ(last.syncCalls, 1u);
    EXPECT_TRUE(events.Await(mark).Has(0x2));
    EXPECT_EQ(deferred.syncCalls, 1u);
    kept.reset();
    keptAgain.reset();
}

TEST_F(AfterAFailedVerdictTest, AReplyBeforeTheDeferralDoesNotResumeEvenWhenAnEventThatTheWalkHasPassedDefersLate) {
    // The first handler's kept event asks for a deferral after its call, which the walk no longer reads; the second
    // handler replies and only then defers the rest: no Reply has come since that deferral.
    Client& c = NewClient();
    ScriptedHandler& first = NewHandler([&](IEvent089& event) {
        kept = &event;
        Allow(event);
    });
    defers.onSync = [&](IEvent089& event) {
        EXPECT_OK(zorv::AsSyncEvent(kept.get())->DeferRemainingHandlers());
        Allow(event);
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
    };
    const uint32_t mark =
        events.Raise(FileEvent().For(Submit(a, first)).For(Submit(b, defers)).For(Submit(c, deferred)));
    // The walk has let go of the deferring handler, and so has kept the deferred one.
    ASSERT_TRUE(WaitUntil([&] { return defers.syncCalls == 1 && defers.References() == 1; }));
    EXPECT_EQ(deferred.syncCalls, 0u) << "the deferred handler ran without a Reply after the deferral";

    EXPECT_OK(kept->Reply(BasicVerdict::Allow));
    EXPECT_EQ(deferred.syncCalls, 1u);
    EXPECT_TRUE(events.Await(mark).Has(0x2));
    kept.reset();
}

} // namespace
