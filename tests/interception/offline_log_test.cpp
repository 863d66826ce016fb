#include "support/interception_test.h"

#include "sim/driver/offline_log.h"

#include <zorv/event_enumerator.h>

namespace {

using sim::Bytes;
using Values = std::vector<uint32_t>;

class OfflineLog : public InterceptionTest {
protected:
    Bytes Record(uint32_t value) const { return FileEvent().Word(1, value).EncodeLogged({client.appId, 0x201}, value); }

    oxa::ResultCode Open() { return client.interceptor->DisableOfflineLog(enumerator.put()); }

    /// Parameter 1 of each event, and the code that ends the walk.
    Values Walk() const {
        Values values;
        oxa::objptr_t<zorv::IEvent085> event;
        oxa::ResultCode code = 0;
        while ((code = enumerator->Next(event.put())) == 0)
            values.push_back(sim::U32At(ParamOf(*event, 1).value(), 0));
        values.push_back(code);
        return values;
    }

    sim::OfflineLog& log = driver.Use<sim::OfflineLog>();
    Client& client = NewClient();
    oxa::objptr_t<zorv::IEventEnumerator> enumerator;
};

TEST_F(OfflineLog, ANewBackEndFindsAPersistentFilterAndItsGrowingLog) {
    constexpr oxa::guid_t Guid = {1, 2, 3, {4}};
    oxa::objptr_t<zorv::IFilter> filter;
    ASSERT_OK(client.interceptor->CreateNonBlockingFilter(filter.put()));
    ASSERT_OK(filter->SetFunctionId(&FileFunction));
    ASSERT_OK(filter->SetPersistentIdentifier(&Guid));
    ASSERT_OK(filter->SetPersistent(true));
    ASSERT_OK(client.interceptor->SubmitFilter(filter.get(), nullptr));
    ASSERT_OK(client.interceptor->SaveFiltersPermanently());
    filter.reset();
    client = {};

    logger.Raise(FileEvent().Word(1, 10));
    const sim::Driver::Handler read = driver.On(0x7f, [&, next = 11](sim::Exchange& exchange) mutable {
        const HRESULT hr = read(exchange);
        if (next <= 12)
            log.Append(client.appId, Record(next++));
        return hr;
    });

    const auto factory = host.Service<zorv::IApplicationFactory0811>();
    ASSERT_OK(factory->RegisterApplication(1, 0, 0, 0, 0, client.application.put()));
    ASSERT_OK(client.application->GetApplicationId(&client.appId));
    ASSERT_OK(client.application->CreateInterceptor(client.interceptor.put()));
    uint32_t filterId = 0;
    ASSERT_OK(client.interceptor->LookupFilterByPersistentIdentifier(Guid, &filterId));
    ScriptedHandler& handler = NewHandler();
    ASSERT_OK(client.interceptor->AttachHandlerToFilter(filterId, &handler));
    ASSERT_OK(Open());

    EXPECT_EQ(Walk(), (Values{10, 11, 12, 1}));
    EXPECT_OK(enumerator->Reset());
    EXPECT_EQ(Walk(), (Values{10, 11, 12, 1}));
    EXPECT_EQ(driver.Requests(0x7f), Requests(3, Wire(0x7f, sim::Words({0x101}))));

    logger.Raise(FileEvent());
    logger.AwaitDelivery();
    EXPECT_EQ(handler.lastFilterId, 0x201u);
    EXPECT_TRUE(logger.Acknowledged().empty());
}

TEST_F(OfflineLog, AnEventOnlyDescribesItselfAndOutlivesEverything) {
    log.Append(client.appId, Record(5));
    ASSERT_OK(Open());
    client = {};
    oxa::objptr_t<zorv::IEvent085> event;
    ASSERT_OK(enumerator->Next(event.put()));
    enumerator.reset();

    zorv::EventInfo info;
    uint64_t sequenceNo = 0;
    EXPECT_OK(event->GetInfo(info));
    EXPECT_OK(event->GetSequenceNo(sequenceNo));
    EXPECT_EQ(info.functionId, FileFunction);
    EXPECT_EQ(sequenceNo, 0x1'0000'0005u);
    EXPECT_EQ(ParamOf(*event, 1), sim::Words({5}));

    EXPECT_CODE(event->Postpone(true), 0x80000067);
    for (const oxa::ResultCode code : {event->ImpersonateImmediately(), event->RevertImpersonation(),
                                       event->SetUserPtrContext(nullptr), event->Reply(zorv::BasicVerdict::Allow)})
        EXPECT_CODE(code, 0x80000042);
    oxa::objptr_t<zorv::IEvent085> other;
    EXPECT_CODE(event->QueryInterface(0x36b281b4, other.put_void()), 0x80000001);
    EXPECT_OK(event->QueryInterface(0xb07aba8e, other.put_void()));
    EXPECT_EQ(other, event);
}

TEST_F(OfflineLog, AnEmptyLogHasNoEvents) {
    ASSERT_OK(Open());
    EXPECT_OK(enumerator->Reset());
    EXPECT_EQ(Walk(), Values{1});
    EXPECT_CODE(enumerator->Next(nullptr), 0x80000046);
    EXPECT_CODE(client.interceptor->DisableOfflineLog(nullptr), 0x80000046);
}

TEST_F(OfflineLog, ABrokenRecordEndsTheWalkAndOneWithoutApplicationStopsIt) {
    const std::pair<Bytes, Values> cases[] = {
        {Record(8).SetU32(4, 0), {0x8000005c, 1}},
        {Record(8).SetU32(4, 43), {0x8000005c, 1}},
        {Record(8).SetU32(4, 0x1000), {0x8000005c, 1}},
        {FileEvent().EncodeLogged({0, 0x201}, 8), {0x80000040, 0x80000040}},
    };
    for (const auto& [second, codes] : cases) {
        driver.On(0x7f, [whole = Record(7).Append(second).Append(Record(9))](sim::Exchange& exchange) {
            return exchange.Reply(exchange.room.size() == 4 ? sim::Words({whole.size()}) : whole);
        });
        ASSERT_OK(Open());
        EXPECT_EQ(Walk(), (Values{7, codes[0]}));
        EXPECT_EQ(Walk(), Values{codes[1]});
    }
}

TEST_F(OfflineLog, ALogThatCannotBeReadGivesNoEnumerator) {
    log.Append(client.appId, Record(1));
    driver.Fail(0x7f, sim::InsufficientBuffer, 4, 1);
    EXPECT_OK(Open());
    driver.Fail(0x7f, sim::InsufficientBuffer, 5, 1);
    EXPECT_CODE(Open(), 0x80000044);
    for (const uint32_t goodRequests : {0, 1}) {
        driver.Fail(0x7f, E_ACCESSDENIED, 1, goodRequests);
        EXPECT_CODE(Open(), 0x80000045);
    }
    driver.Shorten(0x7f, 3);
    EXPECT_CODE(Open(), 0x8000004b);

    driver.Heal(0x7f);
    driver.On(0x7f, [](sim::Exchange& exchange) {
        exchange.Reply(sim::Words({100}));
        exchange.returned = exchange.room.size() == 4 ? 4 : 101;
        return S_OK;
    });
    EXPECT_CODE(Open(), 0x8000005c);
    EXPECT_FALSE(enumerator);
}

} // namespace
