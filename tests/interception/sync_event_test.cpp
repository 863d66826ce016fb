#include "support/interception_test.h"
#include "verdict_bytes.h"

#include <zorv/name_mapper.h>

#include <thread>

namespace {

using sim::Bytes;
using sim::Words;
using zorv::IEvent089;
using zorv::BasicVerdict::BasicVerdict;

constexpr uint32_t FirstMark = sim::Events::FirstMark;

class SyncEventTest : public InterceptionTest {
protected:
    /// The pre-verdicts and verdicts, in order.
    Requests Replies() const {
        Requests replies = driver.Requests();
        std::erase_if(replies, [](const Bytes& request) {
            return sim::U32At(request, 4) != 0x412 && sim::U32At(request, 4) != 0x415;
        });
        return replies;
    }
};

TEST_F(SyncEventTest, DescribesItsMessageAndItsOwnFilter) {
    sim::Event::FilterRecord own = Submit(
        NewClient(), NewHandler([](IEvent089& event) {
            zorv::EventInfo info;
            EXPECT_OK(event.GetInfo(info));
            EXPECT_EQ(Bytes::From(&info, sizeof info), Words({FirstMark, 1, 5, 6, 7, 0x201, 0x30, 0x31, 0x11, 0x22}));
            zorv::ProcessingType::ProcessingType type = {};
            EXPECT_OK(event.GetProcessingType(type));
            EXPECT_EQ(type, 1u) << "that of the first record";
            EXPECT_EQ(zorv::AsSyncEvent(&event)->GetMessageHeader()->m_ProcessId, 0x1'0000'0011u);

            EXPECT_EQ(ParamOf(event, 40), Words({1})) << "the common list comes first";
            EXPECT_EQ(ParamOf(event, 41), Words({3}));
            EXPECT_EQ(ParamOf(event, 42), std::nullopt) << "not marked present";
            EXPECT_EQ(ParamOf(event, 43), std::nullopt) << "another filter's";
            EXPECT_EQ(ParamOf(event, 1006), std::nullopt) << "pseudo ids read the common list only";

            for (const uint32_t id : {0u, 0xb9ccf6a5, 0xb07aba8e, 0x36b281b4u}) {
                oxa::objptr_t<IEvent089> same;
                EXPECT_OK(event.QueryInterface(id, same.put_void()));
                EXPECT_EQ(same.get(), &event);
            }
            Deny(event);
        }));
    own.flags = 0x30;
    own.extra = 0x31;
    own.parameters = {{40, Words({2}), 2}, {41, Words({3}), 2}, {42, Words({4}), 0}, {0x55, Words({5}), 2}};

    EXPECT_TRUE(events
                    .Ask(sim::Event(5, 6, 7)
                             .Process(0x1'0000'0011)
                             .Thread(0x2'0000'0022)
                             .Word(40, 1)
                             .For({.appId = 9, .filterId = 9, .parameters = {{43, Words({6}), 2}}})
                             .For(own))
                    .Denies());
}

TEST_F(SyncEventTest, AMissingOrShortEventIdIsAnError) {
    for (const auto& [raised, code] : {std::pair(FileEvent().WithoutId(), 0x8000004c),
                                       std::pair(FileEvent().WithoutId().Word(0x309, 1), 0x80000040)}) {
        Handle(raised, [code = code](IEvent089& event) {
            uint64_t sequenceNo = 77;
            zorv::EventInfo info;
            EXPECT_CODE(event.GetSequenceNo(sequenceNo), code);
            EXPECT_CODE(event.GetInfo(info), code);
            EXPECT_EQ(sequenceNo, 77u);
        });
    }
}

TEST_F(SyncEventTest, PreVerdictsGoOutAtOnceAndTheReplyAfterTheWalk) {
    Handle(FileEvent().For({9, 9}), [](IEvent089& event) {
        EXPECT_OK(event.Pend(500));
        EXPECT_OK(event.PreReply(BasicVerdict::Deny, 600));
        EXPECT_OK(event.Pend(700));
        EXPECT_OK(event.AddReplyTargetVerdict({.type = 1, .value = 1}));
        EXPECT_OK(event.PreReply(BasicVerdict::Allow, 800));
        EXPECT_CODE(event.ResetReplyTargetVerdict(1), 0x80000042);
        EXPECT_OK(event.ResetReplyTargetVerdict(0x6ebe9f0a));
        EXPECT_CODE(event.Reply(static_cast<BasicVerdict>(3)), 0x80000046);
        Deny(event);
        Allow(event);

        EXPECT_CODE(event.Pend(1), 0x8000006a);
        EXPECT_CODE(event.PreReply(BasicVerdict::Deny, 1), 0x8000006a);
        EXPECT_CODE(event.PreReplyAndDeferHandlers(BasicVerdict::Deny, 1), 0x8000006a);
        EXPECT_CODE(event.ImpersonateImmediately(), 0x8000006a);
    });

    EXPECT_EQ(Replies(), (Requests{
                             sim::Hex("01000000 12040000 00000000 00000000 40000000 01700000 02000000 01000000"
                                      "18000000 00000000 00000000 00000000 00000000 00000000"
                                      "18000000 01000000 f4010000 00000000 00000000 00000000"),
                             ReplyBytes(0x412, FirstMark, 2, 1, {{0}, {0x5, 600}}),
                             ReplyBytes(0x412, FirstMark, 2, 1, {{0}, {0x5, 700}}),
                             ReplyBytes(0x412, FirstMark, 2, 1, {{0}, {0x1003, 800}}),
                             ReplyBytes(0x415, FirstMark, 2, 1, {{0}, {0x2}}),
                         }));
    EXPECT_TRUE(host.tracer.Has(
        800, " pid = 0x1234 tid = 0x5678 PortLocalDrvMark = 0x7001 verdict = Denyindication index = 1"));
    EXPECT_TRUE(host.tracer.Has(300, "SyncEvent::ResetReplyTargetVerdict(): unknown targeted verdicts not supported"));
}

TEST_F(SyncEventTest, AFailedPreVerdictStillCountsInTheVerdict) {
    driver.Fail(0x412, E_ACCESSDENIED);
    const sim::Verdict verdict = Handle(FileEvent(), [](IEvent089& event) {
        EXPECT_CODE(event.Pend(500), 0x80000046);
        EXPECT_CODE(event.ImpersonateImmediately(), 0x80000045);
        EXPECT_CODE(event.PreReply(BasicVerdict::Deny, 600), 0x80000046);
    });

    EXPECT_EQ(verdict.request, ReplyBytes(0x415, FirstMark, 1, 0, {{0x4, 600}}));
    EXPECT_EQ(host.tracer.Count(300, "QRT_AgSetPreVerdict failed. res = 80070005 ApplyPreVerdict started at "), 3u);
}

TEST_F(SyncEventTest, ImpersonatingImmediatelyMarksTheCurrentEntryOnce) {
    Handle(FileEvent().For({9, 9}), [](IEvent089& event) {
        bool impersonating = false;
        EXPECT_OK(event.ImpersonateImmediately());
        EXPECT_CODE(event.ImpersonateImmediately(), 1);
        EXPECT_OK(event.IsImpersonating(impersonating));
        EXPECT_TRUE(impersonating && ThreadHasToken());

        EXPECT_OK(event.RevertImpersonation());
        EXPECT_OK(event.IsImpersonating(impersonating));
        EXPECT_FALSE(impersonating || ThreadHasToken());
        Allow(event);
    });

    EXPECT_EQ(Replies(), (Requests{ReplyBytes(0x412, FirstMark, 1, 0, {{0x81}, {0}}),
                                   ReplyBytes(0x415, FirstMark, 2, 1, {{0}, {0x2}})}));
}

TEST_F(SyncEventTest, AKeptEventReadsItsOwnMessageAndRefusesVerdicts) {
    oxa::objptr_t<IEvent089> kept;
    sim::ScopedObject<oxa::IObject> replaced;
    sim::ScopedObject<oxa::IObject> stored;
    Client& client = NewClient();
    Submit(client, NewHandler([&](IEvent089& event) {
               oxa::IObject* context = &stored;
               EXPECT_OK(event.GetUserObjectContext(context));
               EXPECT_EQ(context, nullptr);
               EXPECT_OK(event.SetUserObjectContext(&replaced));
               EXPECT_OK(event.SetUserObjectContext(&stored));
               if (!kept)
                   kept = &event;
           }));
    for (uint32_t i = 0; i < 40; ++i)
        events.Ask(FileEvent().Word(40, i));
    EXPECT_TRUE(WaitUntil([&] { return stored.References() == 1; })) << "the other events' contexts are released";
    EXPECT_EQ(replaced.References(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return host.tracer.Has(600, "message backend eaten"); }));
    client.interceptor.reset();

    oxa::IObject* context = nullptr;
    EXPECT_OK(kept->GetUserObjectContext(context));
    EXPECT_EQ(oxa::objptr_t<oxa::IObject>::adopt(context).get(), &stored);
    EXPECT_EQ(ParamOf(*kept, 40), Words({0}));
    for (const oxa::ResultCode code :
         {kept->Reply(BasicVerdict::Deny), kept->PreReply(BasicVerdict::Deny, 1), kept->Pend(1), kept->Postpone(true),
          kept->ImpersonateImmediately(), kept->AddReplyTargetVerdict({}), kept->ResetReplyTargetVerdict(0x6ebe9f0a)})
        EXPECT_CODE(code, 0x8000006a);
    kept.reset();
}

TEST_F(SyncEventTest, AReplyFromAnotherThreadIsInTheVerdictOrIsRefused) {
    oxa::objptr_t<IEvent089> kept;
    std::thread replier;
    std::atomic<bool> replying = false;
    const auto takeVerdict = driver.On(0x415, {});
    driver.On(0x415, [&](sim::Exchange& exchange) {
        // The verdict is on its way: this reply is too late.
        replier = std::thread([&] {
            replying = true;
            EXPECT_CODE(kept->Reply(BasicVerdict::Allow), 0x8000006a);
        });
        EXPECT_TRUE(WaitUntil([&] { return replying.load(); }));
        return takeVerdict(exchange);
    });

    const sim::Verdict verdict = Handle(FileEvent(), [&](IEvent089& event) {
        kept = &event;
        std::thread([&] { Deny(event); }).join();
    });
    replier.join();
    EXPECT_TRUE(verdict.Denies());
}

TEST_F(SyncEventTest, APendedHandlersLateReplyToAnEntryThatTheWalkHasPassedIsRefused) {
    oxa::objptr_t<IEvent089> pended;
    ScriptedHandler& pends = NewHandler([&](IEvent089& event) {
        EXPECT_OK(event.Pend(100));
        pended = &event;
    });
    ScriptedHandler& allows = NewHandler([&](IEvent089& event) {
        Allow(event);
        std::thread([&] { EXPECT_CODE(pended->Reply(BasicVerdict::Deny), 0x80000040); }).join();
    });
    const sim::Event event = FileEvent().For(Submit(NewClient(), pends)).For(Submit(NewClient(), allows));

    EXPECT_EQ(events.Ask(event).request, ReplyBytes(0x415, FirstMark, 2, 1, {{0, 100}, {0x2}}))
        << "the driver gets the handlers' verdict";
    pended.reset();
}

/// Turns `\Device\X` into `C:\X`; for any other name it fails after it has written half.
class Mapper : public sim::ScopedObject<zorv::IFileNameMapper> {
public:
    oxa::ResultCode OXA_CALL KernelFileName2UserFileName(const wchar_t* kernelName,
                                                         oxa::types::wstring_t& userName) override {
        ++calls;
        userName.assign(L"C:");
        if (!std::wstring_view(kernelName).starts_with(L"\\Device\\"))
            return oxa::result::InvalidPathName;
        userName.append(kernelName + 7);
        return oxa::result::Ok;
    }
    oxa::ResultCode OXA_CALL Reserved() override { return oxa::result::NotImplemented; }
    oxa::ResultCode OXA_CALL UserFileName2KernelFileName(const wchar_t*, oxa::types::wstring_t&) override {
        return oxa::result::NotImplemented;
    }

    std::atomic<uint32_t> calls = 0;
};

class EventNamesTest : public InterceptionTest {
protected:
    EventNamesTest() { host.locator.Publish(zorv::IFileNameMapper::Id, mapper); }

    static Bytes Text(std::wstring_view text) { return Bytes().TerminatedText(text); }

    Mapper mapper;
};

TEST_F(EventNamesTest, EachPseudoIdConvertsItsNameOnce) {
    const sim::Event all = FileEvent()
                               .Name(0x0b, L"\\Device\\b")
                               .Name(0x55, L"\\Device\\55")
                               .Name(0x0c, L"\\Device\\c")
                               .Name(0x15, L"\\Device\\15")
                               .Name(0x388, L"\\Device\\388")
                               .Name(0x389, L"\\Device\\389");
    Handle(all, [](IEvent089& event) {
        for (int round = 0; round < 2; ++round) {
            uint32_t id = 1001;
            for (const wchar_t* name : {L"C:\\55", L"C:\\c", L"C:\\15", L"C:\\388", L"C:\\389", L"\\Device\\55"})
                EXPECT_EQ(ParamOf(event, id++), Text(name));
        }
    });
    EXPECT_EQ(mapper.calls, 5u);
}

TEST_F(EventNamesTest, EveryMessageHasItsOwnNames) {
    std::wstring name;
    Intercept([&](IEvent089& event) {
        EXPECT_EQ(ParamOf(event, 1001), Text(L"C:\\" + name));
        EXPECT_EQ(ParamOf(event, 1006), Text(L"\\Device\\" + name));
        EXPECT_EQ(ParamOf(event, 1002), std::nullopt);
    });
    // More messages than there are back ends.
    for (int i = 0; i < 40; ++i) {
        name = std::to_wstring(i);
        events.Ask(FileEvent().Name(0x0b, L"\\Device\\" + name));
    }
}

TEST_F(EventNamesTest, ANameThatCannotBeConvertedComesInKernelForm) {
    const sim::Event names =
        FileEvent().With(0x55, Bytes().Text(L"\\Device\\open")).Name(0x0c, L"\\Other").Name(0x15, L"\\Device\\late");
    Handle(names, [&](IEvent089& event) {
        EXPECT_EQ(ParamOf(event, 1001), Text(L"C:\\open")) << "a name ends with its parameter";
        EXPECT_EQ(ParamOf(event, 1002), Text(L"\\Other"));
        EXPECT_EQ(ParamOf(event, 1002), Text(L"\\Other")) << "not the half that the mapper has left";
        host.locator.Withdraw(zorv::IFileNameMapper::Id);
        EXPECT_EQ(ParamOf(event, 1003), Text(L"\\Device\\late"));
    });
}

} // namespace
