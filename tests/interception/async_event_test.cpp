#include "support/interception_test.h"

#include <zorv/name_mapper.h>

#include <thread>

namespace {

using sim::Bytes;
using zorv::IEvent089;

/// Puts "user:" in front of a name, and refuses "bad".
struct NameMapper : sim::ScopedObject<zorv::IFileNameMapper> {
    oxa::ResultCode OXA_CALL KernelFileName2UserFileName(const wchar_t* name, oxa::types::wstring_t& user) override {
        ++conversions;
        user.assign(L"user:").append(name);
        return user == L"user:bad" ? oxa::result::InvalidPathName : oxa::result::Ok;
    }
    oxa::ResultCode OXA_CALL Reserved() override { return oxa::result::NotImplemented; }
    oxa::ResultCode OXA_CALL UserFileName2KernelFileName(const wchar_t*, oxa::types::wstring_t&) override {
        return oxa::result::NotImplemented;
    }

    uint32_t conversions = 0;
};

class AsyncEvent : public InterceptionTest {
protected:
    AsyncEvent() { host.locator.Publish(zorv::IFileNameMapper::Id, mapper); }

    /// Returns when `script` has run as the handler of `record`.
    void Inspect(Bytes record, ScriptedHandler::Script script) {
        const uint32_t calls = handler.asyncCalls;
        handler.onAsync = std::move(script);
        logger.Post(std::move(record));
        logger.AwaitDelivery();
        EXPECT_EQ(handler.asyncCalls, calls + 1);
    }
    void Inspect(const sim::Event& event, ScriptedHandler::Script script) {
        Inspect(event.EncodeLogged(filter, logger.NewMark()), std::move(script));
    }

    static Bytes Name(std::wstring_view name) { return Bytes().TerminatedText(name); }

    NameMapper mapper;
    ScriptedHandler& handler = NewHandler();
    sim::Event::FilterRecord filter = SubmitNonBlocking(NewClient(), handler);
};

TEST_F(AsyncEvent, DescribesItsRecordAndHasNoVerdict) {
    filter.flags = 0x31;
    filter.extra = 0x77;
    Inspect(sim::Event(3, 4, 5).Process(6).Thread(7), [&](IEvent089& event) {
        zorv::EventInfo info;
        EXPECT_OK(event.GetInfo(info));
        EXPECT_EQ(Bytes::From(&info, sizeof info), sim::Words({1, 0xb, 3, 4, 5, 0x201, 0x31, 0x77, 6, 7}));
        auto type = zorv::ProcessingType::PostProcess;
        EXPECT_OK(event.GetProcessingType(type));
        EXPECT_EQ(type, 1u);

        EXPECT_FALSE(event.IsSynchronous());
        for (const oxa::ResultCode code :
             {event.Pend(1), event.Reply(zorv::BasicVerdict::Deny), event.PreReply(zorv::BasicVerdict::Deny, 1),
              event.PreReplyAndDeferHandlers(zorv::BasicVerdict::Deny, 1), event.AddReplyTargetVerdict({}),
              event.ResetReplyTargetVerdict(0x6ebe9f0a), static_cast<zorv::IAsyncEvent&>(event).Reserved()})
            EXPECT_CODE(code, 0x80000042);
        for (const oxa::InterfaceId id : {0u, 0xb9ccf6a5, 0xb07aba8e, 0x36b281b4u}) {
            oxa::objptr_t<IEvent089> same;
            EXPECT_OK(event.QueryInterface(id, same.put_void()));
            EXPECT_EQ(same.get(), &event);
        }
    });
    EXPECT_TRUE(host.tracer.Has(800, "hook id = 3 major = 4 minor = 5 m_DrvMark = 1 size = 64 param count = 3"));

    Inspect(FileEvent().WithoutId(), [](IEvent089& event) {
        zorv::EventInfo info;
        EXPECT_CODE(event.GetInfo(info), 0x8000004c);
    });
}

TEST_F(AsyncEvent, ConvertsEachTerminatedNameOnce) {
    const Bytes unterminated = Bytes().Text(L"open");
    Inspect(FileEvent().Name(11, L"a").Name(12, L"b").Name(21, L"bad").With(904, unterminated), [&](IEvent089& event) {
        EXPECT_EQ(ParamOf(event, 1001), Name(L"user:a"));
        EXPECT_EQ(ParamOf(event, 1002), Name(L"user:b"));
        EXPECT_EQ(ParamOf(event, 1002), Name(L"user:b"));
        EXPECT_EQ(ParamOf(event, 1003), Name(L"bad"));
        EXPECT_EQ(ParamOf(event, 1004), unterminated);
        EXPECT_EQ(ParamOf(event, 1005), std::nullopt);
        EXPECT_EQ(ParamOf(event, 1006), Name(L"a"));
    });
    EXPECT_EQ(mapper.conversions, 3u);

    Inspect(FileEvent().Name(11, L"a").Name(85, L"n"), [](IEvent089& event) {
        EXPECT_EQ(ParamOf(event, 1001), Name(L"user:n"));
        EXPECT_EQ(ParamOf(event, 1002), std::nullopt);
    });
    host.locator.Withdraw(zorv::IFileNameMapper::Id);
    Inspect(FileEvent().Name(905, L"e"), [](IEvent089& event) { EXPECT_EQ(ParamOf(event, 1005), Name(L"e")); });
}

TEST_F(AsyncEvent, AParameterThatLeavesItsRecordIsNotFound) {
    for (const uint32_t flags : {0, 1}) {
        Bytes record = FileEvent().Word(1, 1).With(2, sim::Words({2}), flags).EncodeLogged(filter, 0);
        record.SetU32(record.size() - 16, 5).SetU32(40, 1000);
        Inspect(record, [](IEvent089& event) {
            const void* value = &event;
            uint32_t size = 9;
            EXPECT_EQ(ParamOf(event, 1), sim::Words({1}));
            EXPECT_CODE(event.GetParam(2, value, size), 0x8000004c);
            EXPECT_CODE(event.GetParam(3, value, size), 0x8000004c);
            EXPECT_EQ(value, &event);
            EXPECT_EQ(size, 9u);
        });
    }
}

TEST_F(AsyncEvent, ImpersonationNeedsAMarkThatIsStillOut) {
    const auto withoutMark = [](IEvent089& event) {
        EXPECT_CODE(event.ImpersonateImmediately(), 0x80000042);
        EXPECT_CODE(event.Postpone(true), 0x80000042);
    };
    Inspect(FileEvent().EncodeLogged(filter, 0), withoutMark);
    Inspect(FileEvent().Word(0x30b, 1).EncodeLogged(filter, 0), withoutMark);

    Inspect(FileEvent(), [](IEvent089& event) {
        bool impersonating = false;
        EXPECT_CODE(event.RevertImpersonation(), 0x80000040);
        EXPECT_OK(event.ImpersonateImmediately());
        EXPECT_OK(event.IsImpersonating(impersonating));
        EXPECT_TRUE(impersonating && ThreadHasToken());
        EXPECT_OK(event.RevertImpersonation());
        EXPECT_OK(event.IsImpersonating(impersonating));
        EXPECT_FALSE(impersonating || ThreadHasToken());

        EXPECT_OK(event.Postpone(false));
        EXPECT_CODE(event.Postpone(true), 0x80000067);
        EXPECT_CODE(event.ImpersonateImmediately(), 0x80000042);
    });
    EXPECT_EQ(driver.Requests(0x2c3), Requests{Wire(0x2c3, sim::Words({1, 0xa}))});
    EXPECT_EQ(logger.Acknowledged(), std::vector{sim::Logger::FirstMark});
}

TEST_F(AsyncEvent, ATokenAskedForWhileAnotherThreadPostponesComesThroughTheMarkOrNotAtAll) {
    // Another thread postpones the event without impersonation, and so gives its mark back, just as the handler's
    // thread has begun to ask for the token: that is when the library keeps the thread's token, to give it back later.
    oxa::objptr_t<IEvent089> postponing;
    std::atomic<DWORD> interrupted = 0;
    std::atomic<bool> postponed = false;
    std::thread other;
    const auto open = SIM_REPLACE(
        library.Module(), OpenThreadToken, [&](auto original, HANDLE thread, DWORD access, BOOL self, HANDLE* token) {
            DWORD caller = GetCurrentThreadId();
            if (access == TOKEN_IMPERSONATE && interrupted.compare_exchange_strong(caller, 0)) {
                other = std::thread([&] {
                    EXPECT_OK(postponing->Postpone(false));
                    postponed = true;
                });
                EXPECT_TRUE(WaitUntil([&] { return postponed.load(); }));
            }
            return original(thread, access, self, token);
        });
    std::optional<oxa::ResultCode> answer;
    Inspect(FileEvent(), [&](IEvent089& event) {
        postponing = &event;
        interrupted = GetCurrentThreadId();
        answer = event.ImpersonateImmediately();
        EXPECT_EQ(interrupted, 0u);
        EXPECT_EQ(ThreadHasToken(), answer == oxa::result::Ok);
    });
    if (other.joinable())
        other.join();
    postponing.reset();
    ASSERT_TRUE(WaitUntil([&] { return handler.postponedCalls == 1; }));

    if (answer == oxa::result::Ok) {
        EXPECT_EQ(driver.Requests(0x2c3), Requests{Wire(0x2c3, sim::Words({1, 0xa}))});
    } else {
        EXPECT_CODE(answer.value_or(0), 0x80000042);
        EXPECT_EQ(driver.Requests(0x2c3), Requests{}) << "the driver is asked for no mark but the event's";
    }
}

TEST_F(AsyncEvent, ContextsAndParametersGoWithAPostponedEventButNotToTheNextRecord) {
    const auto object = sim::Make<sim::CountedObject<oxa::IObject>>();
    const auto expectContexts = [](IEvent089& event, oxa::IObject* expected) {
        void* pointer = &event;
        oxa::objptr_t<oxa::IObject> held;
        EXPECT_OK(event.GetUserPtrContext(pointer));
        EXPECT_OK(event.GetUserObjectContext(*held.put()));
        EXPECT_EQ(pointer, expected);
        EXPECT_EQ(held.get(), expected);
    };
    const auto setContexts = [&](IEvent089& event) {
        expectContexts(event, nullptr);
        EXPECT_OK(event.SetUserPtrContext(object.get()));
        EXPECT_OK(event.SetUserObjectContext(object.get()));
    };
    handler.onPostponed = [&](IEvent089& event) {
        EXPECT_TRUE(WaitUntil([&] { return handler.asyncCalls == 3; }));
        expectContexts(event, object.get());
        EXPECT_EQ(ParamOf(event, 1), sim::Words({2}));
    };

    Inspect(FileEvent().Word(1, 1), setContexts);
    Inspect(FileEvent().Word(1, 2), [&](IEvent089& event) {
        setContexts(event);
        EXPECT_OK(event.Postpone(false));
    });
    Inspect(FileEvent().Word(1, 3), {});
    ASSERT_TRUE(WaitUntil([&] { return handler.postponedCalls == 1; }));
}

} // namespace
