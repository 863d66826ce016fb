#include "support/interception_test.h"

#include <thread>

namespace {

using zorv::IEvent089;

constexpr auto DataLoss = HRESULT(0x8007048c);

/// Tells one token from another.
std::optional<uint64_t> ThreadTokenId() {
    oxa::KernelHandle token;
    TOKEN_STATISTICS statistics;
    DWORD size = 0;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Put()) ||
        !GetTokenInformation(token.Get(), TokenStatistics, &statistics, sizeof statistics, &size))
        return std::nullopt;
    return uint64_t{statistics.TokenId.LowPart} | uint64_t(statistics.TokenId.HighPart) << 32;
}

/// A client's own thread that takes an event's token at once and holds it until the object goes, when it gives it back.
class TokenHoldingThread {
public:
    explicit TokenHoldingThread(IEvent089& event) : m_event(&event), m_thread([this] { Hold(); }) {
        EXPECT_TRUE(WaitUntil([this] { return m_holding.load(); }));
    }
    ~TokenHoldingThread() {
        m_released = true;
        m_thread.join();
    }

private:
    void Hold() {
        EXPECT_OK(m_event->ImpersonateImmediately());
        EXPECT_TRUE(ThreadHasToken());
        m_holding = true;
        EXPECT_TRUE(WaitUntil([this] { return m_released.load(); }));
        EXPECT_OK(m_event->RevertImpersonation());
        EXPECT_FALSE(ThreadHasToken());
        m_event.reset();
    }

    oxa::objptr_t<IEvent089> m_event;
    std::atomic<bool> m_holding = false;
    std::atomic<bool> m_released = false;
    std::thread m_thread;
};

/// The originator's token that a thread takes through an event is that thread's, and no other handler's.
class EventTokenTest : public InterceptionTest {
protected:
    /// A non-blocking event that its client keeps, with its mark still out.
    IEvent089& KeptEvent() {
        ScriptedHandler& keeper = NewHandler();
        keeper.onAsync = [this](IEvent089& event) { m_kept = &event; };
        logger.Raise(FileEvent().For(SubmitNonBlocking(NewClient(), keeper)));
        logger.AwaitDelivery();
        return *m_kept;
    }

    /// The first application's handler takes a token through `kept`; the second application's handler, which runs
    /// after it on the same road, notes whether its thread starts with one.
    void ImpersonateFirst(IEvent089& kept, ScriptedHandler::Script ScriptedHandler::*road) {
        first.*road = [&](IEvent089&) { TakeToken(kept); };
        second.*road = [this](IEvent089&) { secondHadToken = ThreadHasToken(); };
    }

    static constexpr DWORD AnyThread = ~DWORD{0};

    /// The library's next reading of a token on the thread that `on` names, or on any with `AnyThread`, fails, and
    /// sets `on` back to 0.
    auto UnreadableTokenOnce(std::atomic<DWORD>& on) {
        return SIM_REPLACE(library.Module(), GetTokenInformation, [&on](auto original, auto... args) {
            DWORD thread = on.load();
            if (thread == 0 || (thread != AnyThread && thread != GetCurrentThreadId()) ||
                !on.compare_exchange_strong(thread, 0))
                return original(args...);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        });
    }

    static void TakeToken(IEvent089& kept) {
        EXPECT_OK(kept.ImpersonateImmediately());
        EXPECT_TRUE(ThreadHasToken());
    }

    /// `raise` has `handlerCall` of `first` called, which postpones the event as its originator while a client's own
    /// thread holds its token. Returns whether the postponed call, `postponedCall`, ran as the originator too.
    bool PostponedCallIsTheOriginator(const std::function<void()>& raise,
                                      ScriptedHandler::Script ScriptedHandler::*handlerCall,
                                      ScriptedHandler::Script ScriptedHandler::*postponedCall,
                                      const std::atomic<uint32_t> ScriptedHandler::*postponedCalls) {
        std::unique_ptr<TokenHoldingThread> client;
        first.*handlerCall = [&](IEvent089& event) {
            EXPECT_OK(event.Postpone(true));
            client = std::make_unique<TokenHoldingThread>(event);
        };
        bool originator = false;
        first.*postponedCall = [&](IEvent089& event) {
            bool impersonating = false;
            EXPECT_OK(event.IsImpersonating(impersonating));
            originator = impersonating && ThreadHasToken();
        };
        raise();
        EXPECT_TRUE(WaitUntil([&] { return (first.*postponedCalls).load() == 1; }));
        client.reset();
        first.*handlerCall = first.*postponedCall = {};
        return originator;
    }

    /// `first` keeps its blocking event in `deferring` and defers `second`, which postpones it as its originator. The
    /// driver does not take the verdict that the deferral sends, so a Reply resumes the walk. Returns the message's
    /// mark once the walk has let go of the handler, and so has sent its verdict.
    uint32_t RaiseDeferredWalk(oxa::objptr_t<IEvent089>& deferring) {
        first.onSync = [&](IEvent089& event) {
            deferring = &event;
            EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
        };
        second.onSync = [](IEvent089& event) { EXPECT_OK(event.Postpone(true)); };
        driver.Fail(0x415, E_FAIL, 1);
        sim::Event event = FileEvent();
        event.filters = {Submit(NewClient(), first), Submit(NewClient(), second)};
        const uint32_t calls = first.syncCalls;
        const uint32_t references = first.References();
        const uint32_t mark = events.Raise(event);
        EXPECT_TRUE(WaitUntil([&] { return first.syncCalls == calls + 1 && first.References() == references; }));
        return mark;
    }

    ScriptedHandler& first = NewHandler();
    ScriptedHandler& second = NewHandler();
    std::optional<bool> secondHadToken;

private:
    oxa::objptr_t<IEvent089> m_kept;
};

TEST_F(EventTokenTest, TheNextHandlerOfABlockingMessageStartsWithoutTheTokenOfTheOneBefore) {
    IEvent089& kept = KeptEvent();
    ImpersonateFirst(kept, &ScriptedHandler::onSync);
    sim::Event event = FileEvent();
    event.filters = {Submit(NewClient(), first), Submit(NewClient(), second)};

    events.Ask(event);
    EXPECT_EQ(secondHadToken, false);
}

TEST_F(EventTokenTest, TheNextCallAfterTheVerdictStartsWithTheMessagesOwnToken) {
    IEvent089& kept = KeptEvent();
    std::optional<uint64_t> messageToken;
    std::optional<uint64_t> secondsToken;
    first.onSync = [](IEvent089& event) { EXPECT_OK(event.Postpone(true)); };
    first.afterVerdict = [&](IEvent089&) {
        messageToken = ThreadTokenId();
        TakeToken(kept);
    };
    second.afterVerdict = [&](IEvent089& event) {
        secondsToken = ThreadTokenId();
        bool impersonating = false;
        EXPECT_OK(event.IsImpersonating(impersonating));
        EXPECT_TRUE(impersonating);
    };
    sim::Event event = FileEvent();
    event.filters = {Submit(NewClient(), first), Submit(NewClient(), second)};

    events.Ask(event);
    ASSERT_TRUE(WaitUntil([&] { return second.afterVerdictCalls == 1; }));
    ASSERT_TRUE(messageToken.has_value());
    EXPECT_EQ(secondsToken, messageToken);
}

TEST_F(EventTokenTest, TheNextNonBlockingHandlerStartsWithoutTheTokenOfTheOneBefore) {
    IEvent089& kept = KeptEvent();
    ImpersonateFirst(kept, &ScriptedHandler::onAsync);
    sim::Event event = FileEvent();
    event.filters = {SubmitNonBlocking(NewClient(), first), SubmitNonBlocking(NewClient(), second)};

    logger.Raise(event);
    logger.AwaitDelivery();
    EXPECT_EQ(secondHadToken, false);
}

TEST_F(EventTokenTest, TheNextPostponedHandlerStartsWithoutTheTokenOfTheOneBefore) {
    IEvent089& kept = KeptEvent();
    ImpersonateFirst(kept, &ScriptedHandler::onPostponed);
    for (ScriptedHandler* handler : {&first, &second})
        handler->onAsync = [](IEvent089& event) { EXPECT_OK(event.Postpone(false)); };
    sim::Event event = FileEvent();
    event.filters = {SubmitNonBlocking(NewClient(), first), SubmitNonBlocking(NewClient(), second)};

    logger.Raise(event);
    ASSERT_TRUE(WaitUntil([&] { return first.postponedCalls == 1 && second.postponedCalls == 1; }));
    EXPECT_EQ(secondHadToken, false);
}

TEST_F(EventTokenTest, APostponedCallIsTheOriginatorWhileAClientsThreadHoldsTheToken) {
    const sim::Event blocking = FileEvent().For(Submit(NewClient(), first));
    EXPECT_TRUE(PostponedCallIsTheOriginator([&] { events.Ask(blocking); }, &ScriptedHandler::onSync,
                                             &ScriptedHandler::afterVerdict, &ScriptedHandler::afterVerdictCalls));

    const sim::Event nonBlocking = FileEvent().For(SubmitNonBlocking(NewClient(), first));
    EXPECT_TRUE(PostponedCallIsTheOriginator([&] { logger.Raise(nonBlocking); }, &ScriptedHandler::onAsync,
                                             &ScriptedHandler::onPostponed, &ScriptedHandler::postponedCalls));
    EXPECT_FALSE(host.tracer.Has(600, "ImpersonateImmediately failed"));
}

TEST_F(EventTokenTest, TheNextDataLossHandlerStartsWithoutTheTokenOfTheOneBefore) {
    IEvent089& kept = KeptEvent();
    first.onDataLoss = [&] { TakeToken(kept); };
    second.onDataLoss = [this] { secondHadToken = ThreadHasToken(); };
    SubmitNonBlocking(NewClient(), first);
    SubmitNonBlocking(NewClient(), second);

    logger.Interrupt(DataLoss);
    logger.AwaitDelivery();
    EXPECT_EQ(secondHadToken, false);
}

TEST_F(EventTokenTest, ADataLossHandlersOwnTokenDoesNotReachTheNextBatchsHandlers) {
    first.onDataLoss = [] { EXPECT_TRUE(ImpersonateSelf(SecurityImpersonation) && ThreadHasToken()); };
    first.onAsync = [this](IEvent089&) { secondHadToken = ThreadHasToken(); };
    const sim::Event::FilterRecord filter = SubmitNonBlocking(NewClient(), first);

    logger.Interrupt(DataLoss);
    logger.AwaitDelivery();
    logger.Raise(FileEvent().For(filter));
    logger.AwaitDelivery();
    EXPECT_EQ(first.dataLossCalls, 1u);
    EXPECT_EQ(secondHadToken, false);
}

TEST_F(EventTokenTest, NoHandlerOnTheLoggersThreadsStartsWithATokenOfItsOwnThatTheOneBeforeLeft) {
    // The first application's handler takes a token of its own and returns; the second's runs next on the same road.
    const auto ownToken = [] { EXPECT_TRUE(ImpersonateSelf(SecurityImpersonation) && ThreadHasToken()); };
    const auto notesToken = [this] { secondHadToken = ThreadHasToken(); };
    const struct {
        const char* name;
        std::function<void()> raise;
    } roads[] = {
        {"events of a batch",
         [&] {
             first.onAsync = [&](IEvent089&) { ownToken(); };
             second.onAsync = [&](IEvent089&) { notesToken(); };
             logger.Raise(FileEvent().For(SubmitNonBlocking(NewClient(), first)));
             logger.Raise(FileEvent().For(SubmitNonBlocking(NewClient(), second)));
             logger.AwaitDelivery();
         }},
        {"postponed calls",
         [&] {
             for (ScriptedHandler* handler : {&first, &second})
                 handler->onAsync = [](IEvent089& event) { EXPECT_OK(event.Postpone(false)); };
             first.onPostponed = [&](IEvent089&) { ownToken(); };
             second.onPostponed = [&](IEvent089&) { notesToken(); };
             sim::Event event = FileEvent();
             event.filters = {SubmitNonBlocking(NewClient(), first), SubmitNonBlocking(NewClient(), second)};
             logger.Raise(event);
             ASSERT_TRUE(WaitUntil([&] { return second.postponedCalls == 1; }));
         }},
        {"data loss",
         [&] {
             first.onDataLoss = ownToken;
             second.onDataLoss = notesToken;
             SubmitNonBlocking(NewClient(), first);
             SubmitNonBlocking(NewClient(), second);
             logger.Interrupt(DataLoss);
             logger.AwaitDelivery();
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        secondHadToken.reset();
        road.raise();
        EXPECT_EQ(secondHadToken, false);
    }
}

TEST_F(EventTokenTest, APostponedCallThatNoFilterTakesAnyMoreLeavesItsThreadAsItFoundIt) {
    // The pool's thread is given the originator's token for a call that does not come; the host checks its thread.
    Client& client = NewClient();
    const sim::Event::FilterRecord filter = SubmitNonBlocking(client, first);
    SubmitNonBlocking(client, first);
    first.onAsync = [&](IEvent089& event) {
        EXPECT_OK(event.Postpone(true));
        EXPECT_OK(client.interceptor->RemoveFilter(filter.filterId));
    };
    logger.Raise(FileEvent().For(filter));
    // The host looks at the thread when the task has returned, at the latest when the back end goes.
    ASSERT_TRUE(WaitUntil([&] { return host.tracer.Has(600, "ProcessAsyncEvent: dispatchers are empty"); }));
    EXPECT_EQ(first.postponedCalls, 0u);
    EXPECT_EQ(driver.Requests(0x2c3).size(), 1u);
}

TEST_F(EventTokenTest, AClientsThreadThatResumesADeferredWalkGoesOnWithTheTokenThatItHad) {
    oxa::objptr_t<IEvent089> deferring;
    std::optional<uint64_t> afterTheVerdict;
    second.afterVerdict = [&](IEvent089&) { afterTheVerdict = ThreadTokenId(); };

    for (const bool eventsToken : {false, true}) {
        SCOPED_TRACE(eventsToken ? "the event's token" : "a token of its own");
        const uint32_t mark = RaiseDeferredWalk(deferring);
        ASSERT_TRUE(deferring != nullptr);

        if (eventsToken)
            ASSERT_OK(deferring->ImpersonateImmediately());
        else
            ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
        const std::optional<uint64_t> own = ThreadTokenId();
        afterTheVerdict.reset();
        EXPECT_OK(deferring->Reply(zorv::BasicVerdict::Allow));
        EXPECT_EQ(ThreadTokenId(), own) << "the thread goes on as it was";
        bool impersonating = !eventsToken;
        EXPECT_OK(deferring->IsImpersonating(impersonating));
        EXPECT_EQ(impersonating, eventsToken);
        RevertToSelf();

        EXPECT_EQ(events.Await(mark).Has(0x80), !eventsToken) << "the verdict gives the token to a thread without it";
        ASSERT_TRUE(afterTheVerdict.has_value()) << "the call after the verdict runs as the originator";
        EXPECT_EQ(afterTheVerdict == own, eventsToken);
        deferring.reset();
    }
}

TEST_F(EventTokenTest, AHandlerOnTheLoggersThreadsThatResumesADeferredWalkGoesOnWithTheTokenThatItHad) {
    // A non-blocking handler that impersonates answers a kept blocking event inside its call, and so resumes the
    // deferred walk on its own thread; then it goes on with its work as the user it was.
    oxa::objptr_t<IEvent089> deferring;
    ScriptedHandler& answers = NewHandler();
    const sim::Event::FilterRecord nonBlocking = SubmitNonBlocking(NewClient(), answers);

    for (const bool postponedCall : {false, true}) {
        for (const bool eventsToken : {false, true}) {
            SCOPED_TRACE(std::string(postponedCall ? "postponed call" : "events of a batch") +
                         (eventsToken ? ", the event's token" : ", a token of its own"));
            const uint32_t mark = RaiseDeferredWalk(deferring);
            ASSERT_TRUE(deferring != nullptr);

            std::optional<uint64_t> before;
            std::optional<uint64_t> after;
            std::optional<bool> impersonating;
            const ScriptedHandler::Script answer = [&](IEvent089& own) {
                if (eventsToken) {
                    // The postponed call that asked for it starts as the originator.
                    if (!ThreadHasToken()) {
                        EXPECT_OK(own.ImpersonateImmediately());
                    }
                } else {
                    EXPECT_TRUE(ImpersonateSelf(SecurityImpersonation));
                }
                before = ThreadTokenId();
                EXPECT_OK(deferring->Reply(zorv::BasicVerdict::Allow));
                after = ThreadTokenId();
                bool held = !eventsToken;
                EXPECT_OK(own.IsImpersonating(held));
                impersonating = held;
            };
            answers.onAsync =
                postponedCall ? ScriptedHandler::Script([&](IEvent089& own) { EXPECT_OK(own.Postpone(eventsToken)); })
                              : answer;
            answers.onPostponed = postponedCall ? answer : ScriptedHandler::Script();
            logger.Raise(FileEvent().For(nonBlocking));
            ASSERT_TRUE(WaitUntil([&] { return impersonating.has_value(); }));

            EXPECT_TRUE(events.Await(mark).Has(0x2));
            ASSERT_TRUE(before.has_value());
            EXPECT_EQ(after, before) << "the handler goes on as it was";
            EXPECT_EQ(impersonating, eventsToken);
            deferring.reset();
        }
    }
}

TEST_F(EventTokenTest, AClientsThreadThatHoldsTheEventsTokenHoldsItStillWhenAResumedWalkGivesItAnother) {
    oxa::objptr_t<IEvent089> deferring;
    first.onSync = [&](IEvent089& event) {
        deferring = &event;
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
    };
    // The later application's preset verdict has the driver give whoever sends the reply a token of its own: the
    // verdict, and a pre-verdict of a handler.
    sim::Event::FilterRecord preset = Submit(NewClient(), second);
    preset.flags |= 0x100000;
    preset.presetVerdict = 0x82;
    ScriptedHandler& third = NewHandler();
    std::optional<bool> thirdImpersonated;
    third.onSync = [&](IEvent089& event) {
        bool impersonating = false;
        EXPECT_OK(event.IsImpersonating(impersonating));
        thirdImpersonated = impersonating;
    };

    const struct {
        const char* name;
        uint32_t preVerdicts;
        ScriptedHandler::Script script;
    } cases[] = {
        {"only the verdict", 1, {}},
        {"a deferred handler pends", 2, [](IEvent089& event) { EXPECT_OK(event.Pend(100)); }},
        {"a deferred handler pends and ends the token that this gives it", 2,
         [](IEvent089& event) {
             EXPECT_OK(event.Pend(100));
             EXPECT_OK(event.RevertImpersonation());
             EXPECT_FALSE(ThreadHasToken());
         }},
    };
    for (const auto& [name, preVerdicts, script] : cases) {
        SCOPED_TRACE(name);
        second.onSync = script;
        // The driver does not take the verdict that the deferral sends, so the reply resumes the walk.
        driver.Fail(0x415, E_FAIL, 1);
        sim::Event event = FileEvent();
        event.filters = {Submit(NewClient(), first), preset, Submit(NewClient(), third)};
        const uint32_t calls = first.syncCalls;
        const uint32_t references = first.References();
        const uint32_t mark = events.Raise(event);
        ASSERT_TRUE(WaitUntil([&] { return first.syncCalls == calls + 1 && first.References() == references; }));

        ASSERT_OK(deferring->ImpersonateImmediately());
        const std::optional<uint64_t> eventsToken = ThreadTokenId();
        thirdImpersonated.reset();
        EXPECT_OK(deferring->Reply(zorv::BasicVerdict::Allow));
        EXPECT_TRUE(events.Await(mark).Has(0x80));
        EXPECT_EQ(events.PreVerdicts(mark).size(), preVerdicts);
        EXPECT_EQ(thirdImpersonated, true);
        EXPECT_EQ(ThreadTokenId(), eventsToken) << "the thread goes on as it was";
        bool impersonating = false;
        EXPECT_OK(deferring->IsImpersonating(impersonating));
        EXPECT_TRUE(impersonating);
        EXPECT_OK(deferring->RevertImpersonation());
        EXPECT_FALSE(ThreadHasToken()) << "the event ends the token that it has given";
        RevertToSelf();
        deferring.reset();
    }
}

TEST_F(EventTokenTest, ACallThatWasToRunAsTheOriginatorAndCannotHaveItsTokenIsToldSo) {
    // The token that the verdict, or the postponed call's request, gives cannot be read, and so cannot be recorded as
    // the event's.
    std::atomic<DWORD> unreadableOn = 0;
    const auto unreadable = UnreadableTokenOnce(unreadableOn);
    std::optional<oxa::ResultCode> answer;
    bool impersonating = true;
    std::optional<bool> hadToken;
    const auto postpone = [&](IEvent089& event) {
        EXPECT_OK(event.Postpone(true));
        unreadableOn = AnyThread;
    };
    const auto asOriginator = [&](IEvent089& event) {
        answer = event.IsImpersonating(impersonating);
        hadToken = ThreadHasToken();
    };
    first.onSync = first.onAsync = postpone;
    first.afterVerdict = first.onPostponed = asOriginator;

    const struct {
        const char* name;
        std::function<void()> raise;
        const std::atomic<uint32_t>& calls;
        const char* traced;
    } roads[] = {
        {"blocking", [&] { EXPECT_TRUE(events.Ask(FileEvent().For(Submit(NewClient(), first))).Has(0x80)); },
         first.afterVerdictCalls, "The token that QRT_AgSetVerdict has given this thread cannot be recorded"},
        {"non-blocking", [&] { logger.Raise(FileEvent().For(SubmitNonBlocking(NewClient(), first))); },
         first.postponedCalls, "The token that QRT_Request2c3 has given this thread cannot be recorded"},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        answer.reset();
        hadToken.reset();
        road.raise();
        ASSERT_TRUE(WaitUntil([&] { return road.calls == 1; }));
        EXPECT_EQ(unreadableOn, 0u);
        EXPECT_EQ(answer, oxa::result::Unspecified);
        EXPECT_FALSE(impersonating);
        EXPECT_EQ(hadToken, false);
        EXPECT_TRUE(host.tracer.Has(300, road.traced));
    }
    EXPECT_TRUE(host.tracer.Has(600, "ImpersonateImmediately failed8000004b"));
}

TEST_F(EventTokenTest, AClientsThreadWhoseNewTokenCannotBeRecordedGoesOnWithTheTokenThatItHad) {
    std::atomic<DWORD> unreadableOn = 0;
    const auto unreadable = UnreadableTokenOnce(unreadableOn);
    std::atomic<IEvent089*> kept = nullptr;
    std::atomic<bool> done = false;
    const auto hold = [&](IEvent089& event) {
        kept = &event;
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    };
    first.onSync = hold;
    first.onAsync = hold;

    for (const bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
        kept = nullptr;
        done = false;
        const uint32_t mark = blocking ? events.Raise(FileEvent().For(Submit(NewClient(), first))) : 0;
        if (!blocking)
            logger.Raise(FileEvent().For(SubmitNonBlocking(NewClient(), first)));
        ASSERT_TRUE(WaitUntil([&] { return kept != nullptr; }));

        for (const bool ownToken : {false, true}) {
            SCOPED_TRACE(ownToken ? "a token of its own" : "no token");
            if (ownToken) {
                ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
            }
            const std::optional<uint64_t> own = ThreadTokenId();
            unreadableOn = GetCurrentThreadId();
            EXPECT_CODE(kept.load()->ImpersonateImmediately(), oxa::result::Unspecified);
            EXPECT_EQ(unreadableOn, 0u);
            EXPECT_EQ(ThreadTokenId(), own) << "the thread keeps its own identity";
            RevertToSelf();
        }
        done = true;
        if (blocking)
            events.Await(mark);
        else
            logger.AwaitDelivery();
    }
    EXPECT_EQ(first.asyncCalls, 1u);
    EXPECT_EQ(host.tracer.Count(300, "The token that QRT_AgSetPreVerdict has given this thread cannot be recorded as "
                                     "the event's, and the thread is back as it was"),
              2u);
}

TEST_F(EventTokenTest, AThreadHoldsAnEventsTokenStillWhateverElseTheEventGivesMeanwhile) {
    std::atomic<DWORD> unreadableOn = 0;
    const auto unreadable = UnreadableTokenOnce(unreadableOn);
    IEvent089& kept = KeptEvent();
    oxa::objptr_t<IEvent089> deferring;
    first.onSync = [&](IEvent089& event) {
        deferring = &event;
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
    };
    ScriptedHandler& third = NewHandler();
    // The preset verdict of the blocking scenes' second filter has the driver give whoever sends the reply a token of
    // its own: the verdict, and a pre-verdict of a handler.
    const sim::Event::FilterRecord plain = Submit(NewClient(), second);
    sim::Event::FilterRecord preset = Submit(NewClient(), second);
    preset.flags |= 0x100000;
    preset.presetVerdict = 0x82;
    const auto pend = [](IEvent089& event) { EXPECT_OK(event.Pend(100)); };
    // Run inside a handler of the resumed walk.
    const auto anotherThreadTakes = [](IEvent089& event) {
        std::thread([&] {
            EXPECT_OK(event.ImpersonateImmediately());
            EXPECT_OK(event.RevertImpersonation());
        }).join();
    };

    const struct {
        const char* name;
        bool blocking; ///< whose token the thread holds: the deferring event's, or else the kept non-blocking one's
        std::function<void()> before; ///< on the thread that holds the token, before its `Reply` resumes the walk
        ScriptedHandler::Script second;
        ScriptedHandler::Script third;
    } scenes[] = {
        {"non-blocking, the second token cannot be recorded",
         false,
         [&] {
             unreadableOn = GetCurrentThreadId();
             EXPECT_CODE(kept.ImpersonateImmediately(), oxa::result::Unspecified);
         },
         {},
         {}},
        {"blocking, the resumed walk's verdict cannot be recorded",
         true,
         {},
         {},
         [&](IEvent089&) { unreadableOn = GetCurrentThreadId(); }},
        {"non-blocking, a resumed handler takes it again", false, {}, [&](IEvent089&) { TakeToken(kept); }, {}},
        {"non-blocking, a resumed handler takes it again, gives that back and takes it once more",
         false,
         {},
         [&](IEvent089&) {
             TakeToken(kept);
             EXPECT_OK(kept.RevertImpersonation());
             EXPECT_FALSE(ThreadHasToken());
             TakeToken(kept);
         },
         {}},
        {"blocking, a resumed handler's pre-verdict gives another", true, {}, pend, {}},
        {"non-blocking, and another thread takes it meanwhile",
         false,
         {},
         [&](IEvent089&) {
             TakeToken(kept);
             anotherThreadTakes(kept);
         },
         {}},
        {"blocking, and another thread takes it meanwhile",
         true,
         {},
         [&](IEvent089& event) {
             pend(event);
             anotherThreadTakes(event);
         },
         {}},
    };
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.name);
        second.onSync = scene.second;
        third.onSync = scene.third;
        // The driver does not take the verdict that the deferral sends, so the reply resumes the walk.
        driver.Fail(0x415, E_FAIL, 1);
        sim::Event event = FileEvent();
        event.filters = {Submit(NewClient(), first), scene.blocking ? preset : plain, Submit(NewClient(), third)};
        const uint32_t calls = first.syncCalls;
        const uint32_t references = first.References();
        const uint32_t mark = events.Raise(event);
        ASSERT_TRUE(WaitUntil([&] { return first.syncCalls == calls + 1 && first.References() == references; }));

        IEvent089& holder = scene.blocking ? *deferring : kept;
        ASSERT_OK(holder.ImpersonateImmediately());
        const std::optional<uint64_t> token = ThreadTokenId();
        if (scene.before)
            scene.before();
        EXPECT_OK(deferring->Reply(zorv::BasicVerdict::Allow));
        events.Await(mark);

        EXPECT_EQ(ThreadTokenId(), token) << "the thread goes on with the token that it held";
        bool impersonating = false;
        EXPECT_OK(holder.IsImpersonating(impersonating));
        EXPECT_TRUE(impersonating);
        EXPECT_OK(holder.RevertImpersonation());
        EXPECT_FALSE(ThreadHasToken()) << "the event ends the token that it has given";
        RevertToSelf();
        deferring.reset();
    }
}

TEST_F(EventTokenTest, EachThreadWhoseCallsAfterTheVerdictMissTheTokenIsToldSo) {
    // The first walk's verdict fails, and so does that of the walk that a client's thread resumes: neither thread gets
    // the originator's token for its calls after the verdict, and they run at the same time.
    driver.Fail(0x415, E_FAIL, 2);
    ScriptedHandler& third = NewHandler();
    oxa::objptr_t<IEvent089> deferring;
    first.onSync = third.onSync = [](IEvent089& event) { EXPECT_OK(event.Postpone(true)); };
    second.onSync = [&](IEvent089& event) {
        deferring = &event;
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
    };
    const DWORD client = GetCurrentThreadId();
    std::atomic<bool> loopThreadInside = false;
    std::atomic<bool> clientDone = false;
    std::optional<oxa::ResultCode> loopThreadsAnswer;
    std::optional<oxa::ResultCode> clientsAnswer;
    first.afterVerdict = [&](IEvent089& event) {
        loopThreadInside = true;
        EXPECT_TRUE(WaitUntil([&] { return clientDone.load(); }));
        bool impersonating = true;
        loopThreadsAnswer = event.IsImpersonating(impersonating);
    };
    third.afterVerdict = [&](IEvent089& event) {
        bool impersonating = true;
        if (GetCurrentThreadId() == client)
            clientsAnswer = event.IsImpersonating(impersonating);
    };
    sim::Event event = FileEvent();
    event.filters = {Submit(NewClient(), first), Submit(NewClient(), second), Submit(NewClient(), third)};
    events.Raise(event);
    ASSERT_TRUE(WaitUntil([&] { return loopThreadInside.load(); }));

    EXPECT_OK(deferring->Reply(zorv::BasicVerdict::Allow));
    EXPECT_EQ(clientsAnswer, oxa::result::Unspecified);
    clientDone = true;
    ASSERT_TRUE(WaitUntil([&] { return loopThreadsAnswer.has_value(); }));
    EXPECT_EQ(loopThreadsAnswer, oxa::result::Unspecified);
    deferring.reset();
}

TEST_F(EventTokenTest, APostponeOnAClientsThreadBeforeTheVerdictGetsItsCallAsTheOriginator) {
    std::atomic<IEvent089*> kept = nullptr;
    oxa::objptr_t<IEvent089> keptReference;
    std::atomic<bool> postponed = false;
    // The handler, or on the blocking road a later application's, runs until the client's thread has postponed.
    const auto keep = [&](IEvent089& event) {
        keptReference = &event;
        kept = &event;
    };
    const auto awaitPostpone = [&](IEvent089&) { EXPECT_TRUE(WaitUntil([&] { return postponed.load(); })); };
    std::optional<bool> originator;
    const auto asOriginator = [&](IEvent089& event) {
        bool impersonating = false;
        EXPECT_OK(event.IsImpersonating(impersonating));
        originator = impersonating && ThreadHasToken();
    };
    first.onSync = keep;
    second.onSync = awaitPostpone;
    first.onAsync = [&](IEvent089& event) {
        keep(event);
        awaitPostpone(event);
    };
    first.afterVerdict = first.onPostponed = asOriginator;

    const struct {
        const char* name;
        std::function<void()> raise;
        const std::atomic<uint32_t>& calls;
    } roads[] = {
        {"blocking",
         [&] {
             sim::Event event = FileEvent();
             event.filters = {Submit(NewClient(), first), Submit(NewClient(), second)};
             events.Raise(event);
         },
         first.afterVerdictCalls},
        {"non-blocking", [&] { logger.Raise(FileEvent().For(SubmitNonBlocking(NewClient(), first))); },
         first.postponedCalls},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        kept = nullptr;
        postponed = false;
        originator.reset();
        road.raise();
        ASSERT_TRUE(WaitUntil([&] { return kept != nullptr; }));
        EXPECT_OK(kept.load()->Postpone(true));
        postponed = true;
        ASSERT_TRUE(WaitUntil([&] { return road.calls == 1; }));
        EXPECT_EQ(originator, true);
        keptReference.reset();
    }
}

TEST_F(EventTokenTest, APostponeInACallAfterAFailedVerdictIsServedByTheResumedWalk) {
    // The first walk's verdict fails, so its calls after the verdict come before any verdict has gone.
    driver.Fail(0x415, E_FAIL, 1);
    ScriptedHandler& third = NewHandler();
    oxa::objptr_t<IEvent089> deferring;
    first.onSync = [](IEvent089& event) { EXPECT_OK(event.Postpone(false)); };
    second.onSync = [&](IEvent089& event) {
        deferring = &event;
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
    };
    first.afterVerdict = [&](IEvent089& event) { EXPECT_OK(event.Postpone(false)); };
    sim::Event event = FileEvent();
    event.filters = {Submit(NewClient(), first), Submit(NewClient(), second), Submit(NewClient(), third)};
    const uint32_t mark = events.Raise(event);
    ASSERT_TRUE(WaitUntil([&] { return third.afterVerdictCalls == 1; }));

    EXPECT_OK(deferring->Reply(zorv::BasicVerdict::Allow));
    events.Await(mark);
    EXPECT_EQ(third.afterVerdictCalls, 2u) << "the resumed walk makes its calls after the verdict";
    deferring.reset();
}

TEST_F(EventTokenTest, APostponeThatNoWalkWouldServeFailsAndChangesNothing) {
    std::atomic<IEvent089*> keptAt = nullptr;
    oxa::objptr_t<IEvent089> kept;
    first.onSync = [&](IEvent089& event) {
        kept = &event;
        keptAt = &event;
    };
    const sim::Event event = FileEvent().For(Submit(NewClient(), first));
    const struct {
        const char* name;
        bool verdictFails;
    } cases[] = {{"the verdict has gone", false}, {"the verdict has failed and nothing is deferred", true}};
    for (const auto& [name, verdictFails] : cases) {
        SCOPED_TRACE(name);
        if (verdictFails)
            driver.Fail(0x415, E_FAIL, 1);
        keptAt = nullptr;
        const uint32_t references = first.References();
        events.Raise(event);
        // The walk has let go of the handler, and so has sent its verdict.
        ASSERT_TRUE(WaitUntil([&] { return keptAt != nullptr && first.References() == references; }));

        EXPECT_CODE(kept->Postpone(true), 0x8000006a);
        EXPECT_EQ(first.afterVerdictCalls, 0u);
        kept.reset();
    }
}

TEST_F(EventTokenTest, APostponeInAHandlerThatEndsTheWalkGetsItsCallAsTheOriginator) {
    std::optional<bool> originator;
    first.afterVerdict = [&](IEvent089& event) {
        bool impersonating = false;
        EXPECT_OK(event.IsImpersonating(impersonating));
        originator = impersonating && ThreadHasToken();
    };
    const struct {
        const char* name;
        std::function<void(IEvent089&)> then;
    } cases[] = {
        {"it returns", [](IEvent089&) {}},
        {"it defers the later handlers",
         [](IEvent089& event) { EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers()); }},
        {"it pre-replies and defers",
         [](IEvent089& event) {
             EXPECT_OK(zorv::AsSyncEvent(&event)->PreReplyAndDeferHandlers(zorv::BasicVerdict::Allow, 100));
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        first.onSync = [&](IEvent089& event) {
            EXPECT_OK(event.Postpone(true));
            row.then(event);
        };
        originator.reset();
        const uint32_t calls = first.afterVerdictCalls;
        sim::Event event = FileEvent();
        event.filters = {Submit(NewClient(), first), Submit(NewClient(), second)};
        const bool asksForToken = events.Ask(event).Has(0x80);
        EXPECT_TRUE(WaitUntil([&] { return first.afterVerdictCalls == calls + 1; }))
            << "the Postpone has answered 0, and the verdict asks for the originator's token: " << asksForToken;
        EXPECT_EQ(originator, true);
    }
}

TEST_F(EventTokenTest, ALaterPostponeWithoutTheOriginatorKeepsAnEarlierRequestForIt) {
    const auto postponeAsOriginator = [](IEvent089& event) { EXPECT_OK(event.Postpone(true)); };
    const auto postponeAsItself = [](IEvent089& event) { EXPECT_OK(event.Postpone(false)); };
    std::optional<bool> originator;
    first.afterVerdict = first.onPostponed = [&](IEvent089& event) {
        bool impersonating = false;
        EXPECT_OK(event.IsImpersonating(impersonating));
        originator = impersonating && ThreadHasToken();
    };
    first.onAsync = [](IEvent089& event) {
        EXPECT_OK(event.Postpone(true));
        EXPECT_CODE(event.Postpone(false), 0x80000067);
    };

    const struct {
        const char* name;
        ScriptedHandler::Script first;
        ScriptedHandler::Script second; ///< a later application's handler of the same blocking message
    } cases[] = {
        {"the same handler",
         [&](IEvent089& event) {
             postponeAsOriginator(event);
             postponeAsItself(event);
         },
         {}},
        {"a later handler", postponeAsOriginator, postponeAsItself},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        first.onSync = row.first;
        second.onSync = row.second;
        originator.reset();
        const uint32_t calls = first.afterVerdictCalls;
        sim::Event event = FileEvent();
        event.filters = {Submit(NewClient(), first), Submit(NewClient(), second)};
        EXPECT_TRUE(events.Ask(event).Has(0x80));
        ASSERT_TRUE(WaitUntil([&] { return first.afterVerdictCalls == calls + 1; }));
        EXPECT_EQ(originator, true);
    }

    SCOPED_TRACE("non-blocking");
    originator.reset();
    logger.Raise(FileEvent().For(SubmitNonBlocking(NewClient(), first)));
    ASSERT_TRUE(WaitUntil([&] { return first.postponedCalls == 1; }));
    EXPECT_EQ(originator, true);
}

TEST_F(EventTokenTest, ANoteOfAMissedTokenEndsWithTheCallsAfterTheVerdictThatItWasFor) {
    // Both walks' verdicts fail, so the client's thread that resumes the second runs its calls without the token.
    driver.Fail(0x415, E_FAIL, 2);
    oxa::objptr_t<IEvent089> deferring;
    first.onSync = [&](IEvent089& event) {
        deferring = &event;
        EXPECT_OK(zorv::AsSyncEvent(&event)->DeferRemainingHandlers());
    };
    second.onSync = [](IEvent089& event) { EXPECT_OK(event.Postpone(true)); };
    std::optional<oxa::ResultCode> during;
    second.afterVerdict = [&](IEvent089& event) {
        bool impersonating = true;
        during = event.IsImpersonating(impersonating);
    };
    sim::Event event = FileEvent();
    event.filters = {Submit(NewClient(), first), Submit(NewClient(), second)};
    events.Raise(event);
    ASSERT_TRUE(WaitUntil([&] { return deferring != nullptr && first.syncCalls == 1; }));

    EXPECT_OK(deferring->Reply(zorv::BasicVerdict::Allow));
    EXPECT_EQ(during, oxa::result::Unspecified);
    bool impersonating = true;
    EXPECT_OK(deferring->IsImpersonating(impersonating)) << "the calls that were to run as the originator are over";
    EXPECT_FALSE(impersonating);
    deferring.reset();
}

/// Run on a thread that takes the token, while the event may still impersonate: another thread takes it as well, and
/// each thread gives back only its own.
void ExpectEachThreadToHoldItsOwnToken(IEvent089& event) {
    ASSERT_OK(event.ImpersonateImmediately());
    std::thread([&] {
        bool impersonating = true;
        EXPECT_OK(event.IsImpersonating(impersonating));
        EXPECT_FALSE(impersonating);
        // A token of the thread's own is not the event's to end.
        ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
        EXPECT_OK(event.RevertImpersonation());
        EXPECT_TRUE(ThreadHasToken());
        RevertToSelf();

        EXPECT_OK(event.ImpersonateImmediately());
        EXPECT_OK(event.IsImpersonating(impersonating));
        EXPECT_TRUE(impersonating && ThreadHasToken());
        EXPECT_OK(event.RevertImpersonation());
        EXPECT_OK(event.IsImpersonating(impersonating));
        EXPECT_FALSE(impersonating || ThreadHasToken());
    }).join();

    bool impersonating = false;
    EXPECT_OK(event.IsImpersonating(impersonating));
    EXPECT_TRUE(impersonating && ThreadHasToken()) << "the other thread has changed nothing here";
    EXPECT_OK(event.RevertImpersonation());
    EXPECT_OK(event.IsImpersonating(impersonating));
    EXPECT_FALSE(impersonating || ThreadHasToken());
}

TEST_F(EventTokenTest, ABlockingEventsTokenIsEachCallingThreads) {
    Handle(FileEvent(), ExpectEachThreadToHoldItsOwnToken);
}

TEST_F(EventTokenTest, ANonBlockingEventsTokenIsEachCallingThreads) {
    first.onAsync = ExpectEachThreadToHoldItsOwnToken;
    logger.Raise(FileEvent().For(SubmitNonBlocking(NewClient(), first)));
    logger.AwaitDelivery();
    EXPECT_EQ(first.asyncCalls, 1u);
}

} // namespace
