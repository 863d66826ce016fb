#include "support/library_test.h"

#include "utils/driver_component.h"

#include <zorv/subscriber.h>

namespace {

using namespace zorv;

using FactoryTest = LibraryTest;

TEST_F(FactoryTest, AFactoryIsStaticAndAnswersOnlyItsOwnInterface) {
    oxa::IObjectFactory* factory = nullptr;
    oxa::IObjectFactory* again = nullptr;
    ASSERT_OK(library.GetObjectFactory(0x203c7ef6, &factory));
    EXPECT_EQ(factory->Release(), 0u);
    ASSERT_OK(library.GetObjectFactory(0x203c7ef6, &again));
    EXPECT_EQ(factory, again);
    EXPECT_TRUE(library.CanUnload());

    void* answer = nullptr;
    EXPECT_OK(factory->QueryInterface(0x80077a33, &answer));
    EXPECT_EQ(answer, factory);
    EXPECT_CODE(factory->QueryInterface(0x9415389a, &answer), 0x80000001);
    EXPECT_EQ(answer, nullptr);

    EXPECT_CODE(library.GetObjectFactory(0x80077a33, &again), 0x80000043);
    EXPECT_EQ(again, nullptr);
}

TEST_F(FactoryTest, AnObjectCostsOneBlockOfTheHostAndNothingElse) {
    const auto list = host.Create<ISubscriber>(class_id::SubscriberList);
    EXPECT_EQ(host.allocator.Allocations(), 1u);
    EXPECT_EQ(heap.Allocations(), 0u);
    EXPECT_FALSE(library.CanUnload());

    // The last release needs no service any more.
    host.locator.Withdraw(oxa::IAllocator::Id);
}

TEST_F(FactoryTest, EachFailedStepOfACreationGivesItsCodeAndTraceAndNoObject) {
    struct Case {
        sim::Countdown& step;
        uint32_t nth;
        uint32_t code;
        std::string trace;
    };
    const std::string during = "300 Exception during object construction: ";
    const Case cases[] = {
        {host.locator.failure, 1, 0x8000004c, ""},
        {host.allocator.failure, 1, 0x80000041, during + "bad_alloc"},
        {host.locator.failure, 2, 0x80000072, during + "RuntimeError - GetAllocator error: can't get interface"},
        {host.locator.failure, 3, 0x80000072, during + "RuntimeError - GetTracer error: can't get interface"},
    };

    for (const Case& row : cases) {
        void* object = this;
        host.tracer.Clear();
        row.step.Arm(row.nth);
        EXPECT_CODE(host.locator.CreateInstance(class_id::SubscriberList, ISubscriber::Id, &object), row.code);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(host.tracer.Text().substr(0, host.tracer.Text().find_first_of(".\n")), row.trace);
    }

    void* object = this;
    EXPECT_CODE(host.locator.CreateInstance(class_id::SubscriberList, 0x12345678, &object), 0x80000001);
    EXPECT_EQ(object, nullptr);
}

/// A class of the test's own, whose phases fail on request.
struct TwoPhases : Component<oxa::IWeakReference> {
    TwoPhases(oxa::IServiceLocator* locator, std::string& log, ResultCode second, bool throws = false)
        : Component(locator), m_log(log), m_second(second) {
        if (throws)
            throw ZorvppException(second);
    }
    ~TwoPhases() { m_log += "destroyed "; }

    ResultCode FinalConstruct() { return m_second; }
    void FinalRelease() {
        const oxa::objptr_t<TwoPhases> passing(this);
        m_log += "released ";
    }
    ResultCode OXA_CALL Lock(void**) override { return result::Ok; }

    std::string& m_log;
    ResultCode m_second;
};

TEST_F(FactoryTest, AFailedSecondPhaseIsTracedAndGoesThroughTheOrdinaryDestruction) {
    std::string log;
    oxa::objptr_t<TwoPhases> object;

    EXPECT_CODE(oxa::CreateWithFinalConstruct(&host.locator, object, log, result::False), 1);
    EXPECT_EQ(oxa::ModuleLockCount, 1u);
    EXPECT_CODE(oxa::CreateWithFinalConstruct(&host.locator, object, log, result::InvalidArgument), 0x80000046);
    EXPECT_FALSE(object);
    EXPECT_EQ(log, "released destroyed released destroyed ");
    EXPECT_EQ(host.tracer.Text(), "300 Failed to construct object; result = 80000046\n");

    EXPECT_CODE(oxa::Construct(&host.locator, object, log, result::False, true), 0x80000040);
    EXPECT_EQ(oxa::ModuleLockCount, 0u);
}

TEST_F(FactoryTest, TheThrowingHelpersSayWhatWasMissing) {
    const auto list = host.Create<ISubscriber>(class_id::SubscriberList);
    host.locator.Withdraw(IDriverConnection::Id);
    std::string log;
    const std::tuple<std::function<void()>, uint32_t, const char*> cases[] = {
        {[&] { GetDriverConnection(&host.locator); }, 0x80000072, "GetDriverConnection failed"},
        {[&] { GetInterface<IDriverConnection>(&host.locator); }, 0x8000004c,
         " GetInterface failed. interface uuid = 2931130110 clsid = 0"},
        {[&] { oxa::GetServiceOrThrow<IDriverConnection>(&host.locator); }, 0x8000004c, "Can't get interface"},
        {[&] { oxa::query_interface_cast<IDriverConnection>(list); }, 0x80000001,
         "BadQueryInterfaceException - oxa::query_interface_cast"},
        {[&] { oxa::CreateObject<TwoPhases>(&host.locator, log, result::Locked, true); }, 0x8000004f,
         "Can't create instance"},
        {[&] { CreateInstance<TwoPhases, ISubscriber>(&host.locator, log, result::Locked); }, 0x8000004f,
         " CreateInstance failed. UUID = 2484418714"},
    };
    for (const auto& [call, code, text] : cases) {
        EXPECT_CODE(Boundary(&host.tracer, call), code);
        EXPECT_TRUE(host.tracer.Has(300, text)) << text;
    }
}

} // namespace
