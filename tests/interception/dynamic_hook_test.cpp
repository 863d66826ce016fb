#include "support/interception_test.h"

#include "sim/driver/hooks.h"

#include <thread>

namespace {

using sim::Bytes;
using Minors = std::set<uint32_t>;
using Commands = std::vector<uint32_t>;

constexpr uint32_t ThisSystem = 2;
constexpr uint32_t Service = 7;

/// Service 7 has the function minor 0x42 and the argument list 1, until a test says otherwise.
class DynamicHook : public InterceptionTest {
protected:
    DynamicHook() {
        host.environment.Set(L"Data", L"C:\\data");
        zorv::SystemRecord other = sim::CurrentSystem(1);
        other.is64 = 1;
        for (const zorv::SystemRecord& system : {other, sim::CurrentSystem(ThisSystem), sim::CurrentSystem(3)})
            file.systems.push_back(system);
        AddService(Service, 0x42, 1);
        AddList(1, {});
    }

    void AddService(uint32_t serviceId, uint32_t minor, uint32_t listId, uint32_t systemId = ThisSystem) {
        file.services.push_back({serviceId, minor, 0x1ab, {0x11, 0x22, 0x33}, listId, systemId});
    }
    void AddList(uint32_t id, const std::vector<zorv::ArgumentDescriptor>& arguments) {
        file.argumentLists.push_back({id, oxa::types::vector_t<zorv::ArgumentDescriptor>(arguments)});
    }
    void Store() { host.configuration.Store(L"C:\\data\\zorvpp.xms", file); }
    void Update() {
        Store();
        host.updates.Announce(L"QZ7", {L"other", L"zorvpp.xms"});
    }
    void Start() {
        Store();
        client = &NewIdleClient();
        driver.ClearRequests();
    }

    oxa::ResultCode TrySubmit(uint32_t serviceId, uint32_t* filterId = nullptr, bool persistent = false) {
        const zorv::FunctionID function = {19, 64, serviceId};
        oxa::objptr_t<zorv::IFilter> filter;
        EXPECT_OK(client->interceptor->CreateNonBlockingFilter(filter.put()));
        EXPECT_OK(filter->SetFunctionId(&function));
        EXPECT_OK(filter->SetPersistent(persistent));
        const oxa::ResultCode code = client->interceptor->SubmitFilter(filter.get(), &handler);
        if (filterId)
            filter->GetFilterId(filterId);
        return code;
    }

    /// The minor that the driver gets for a filter on the service, or 0 when the service is unknown.
    uint32_t MinorOf(uint32_t serviceId) {
        const oxa::ResultCode code = TrySubmit(serviceId);
        EXPECT_TRUE(code == 0 || code == oxa::result::NotFound);
        return code == 0 ? applications.Filters().back().minor : 0;
    }

    sim::Hooks& hooks = driver.Use<sim::Hooks>();
    ScriptedHandler& handler = NewHandler();
    zorv::ConfigurationData file;
    Client* client = nullptr;
};

TEST_F(DynamicHook, TwoFiltersShareOneHandlerAndTheirEventsCarryTheServiceId) {
    AddList(1, {{4, 1}, {5, 0}, {9, 2}, {10, 3, 0xaabbccdd, 9}, {11, 4, 0x12345678, 0xff}, {12, 5}, {14, 6, 9, 9}});
    std::vector<uint32_t> minors;
    handler.onSync = handler.onAsync = [&](zorv::IEvent089& event) {
        zorv::FunctionID function;
        zorv::EventInfo info;
        EXPECT_OK(event.GetFunctionId(function));
        EXPECT_OK(event.GetInfo(info));
        EXPECT_EQ(info.functionId, function);
        minors.push_back(function.minor);
    };
    Start();
    const auto blocking = Submit(*client, handler, {19, 64, Service});
    const auto logged = SubmitNonBlocking(*client, handler, {19, 64, Service});

    const Bytes record = sim::Hex("03 ab 07 4200 11000000 22000000 33000000"
                                  "00 01 04000000 00000000  01 00 00000000 00000000  01 02 04000000 00000000"
                                  "02 03 ddccbbaa 00000000  03 04 ff000000 78563412  04 05 00000000 00000000"
                                  "04 06 02000000 00000000");
    EXPECT_EQ(driver.Requests(0x2c7), Requests{Wire(0x2c7, Bytes(record).PadTo(197))});
    EXPECT_EQ(driver.Commands(), (Commands{0x3f3, 0x2c7, 0x3f3}));

    events.Ask({19, 64, 0x42});
    logger.Raise({19, 64, 0x42});
    logger.Raise(sim::Event(19, 64, 0x43).For(logged));
    logger.AwaitDelivery();
    EXPECT_EQ(minors, (std::vector<uint32_t>{Service, Service, 0}));
    EXPECT_TRUE(host.tracer.Has(300, "m_dynamicHook.getServiceIdByFunctionMi failed. m_FunctionMi = 67"));

    Client& stranger = NewClient();
    driver.ClearRequests();
    stranger.interceptor->RemoveFilter(blocking.filterId);
    EXPECT_OK(client->interceptor->RemoveFilter(logged.filterId));
    EXPECT_OK(client->interceptor->RemoveFilter(blocking.filterId));
    EXPECT_EQ(driver.Commands(), (Commands{0x3f4, 0x3f4, 0x2c8, 0x3f4}));
    EXPECT_EQ(driver.Requests(0x2c8), Requests{Wire(0x2c8, sim::Words({0x42}))});
}

TEST_F(DynamicHook, AHandlerThatCannotBeInstalledLeavesNoFilter) {
    AddService(10, 0x50, 99);
    AddService(11, 0x51, 2);
    AddList(2, std::vector<zorv::ArgumentDescriptor>(19));
    AddService(12, 0x52, 3);
    AddList(3, {{0}, {15}});
    AddService(13, 0x53, 4);
    AddList(4, std::vector<zorv::ArgumentDescriptor>(18));
    Start();

    EXPECT_CODE(TrySubmit(9), 0x8000004c);
    EXPECT_EQ(driver.Commands(), Commands{});
    EXPECT_CODE(TrySubmit(10), 0x8000004c);
    EXPECT_CODE(TrySubmit(11), 0x8000005c);
    EXPECT_CODE(TrySubmit(12), 0x80000046);
    driver.Fail(0x2c7, E_ACCESSDENIED, 1);
    EXPECT_CODE(TrySubmit(13), 0x80000045);
    EXPECT_TRUE(applications.Filters().empty());
    EXPECT_TRUE(host.tracer.Has(300, "installation failed. m_appId = 257 m_filterId = 516 res = 80000045"));

    host.tracer.SetLevel(0);
    FailEachInTurn(heap.failure, [&] {
        const bool submitted = [&] {
            oxa::objptr_t<zorv::IFilter> filter;
            const zorv::FunctionID function = {19, 64, 13};
            return client->interceptor->CreateFilter(filter.put()) == 0 && filter->SetFunctionId(&function) == 0 &&
                   client->interceptor->SubmitFilter(filter.get(), &handler) == 0;
        }();
        EXPECT_EQ(hooks.Installed(), submitted ? Minors{0x53} : Minors{});
        EXPECT_EQ(applications.Filters().size(), submitted ? 1u : 0u);
    });
}

TEST_F(DynamicHook, AHandlerOutlivesItsBackEndAndIsTakenOverByTheNext) {
    Start();
    ASSERT_OK(TrySubmit(Service));
    client->interceptor.reset();
    EXPECT_EQ(hooks.Installed(), Minors{0x42});

    Start();
    ASSERT_OK(TrySubmit(Service, nullptr, true));
    EXPECT_EQ(driver.Commands(), (Commands{0x3f3, 0x2c7}));
    EXPECT_OK(client->interceptor->DeletePersistentFilters());
    EXPECT_EQ(hooks.Installed(), Minors{});
}

TEST_F(DynamicHook, AFailedRemovalOfTheHandlerStillRemovesTheFilter) {
    Start();
    ASSERT_OK(TrySubmit(Service));
    driver.Fail(0x2c8, E_ACCESSDENIED);
    EXPECT_OK(client->interceptor->RemoveAllFilters(&handler));
    EXPECT_TRUE(applications.Filters().empty());
    EXPECT_TRUE(host.tracer.Has(300, "uninstallHook failed. res = 80000045"));
}

TEST_F(DynamicHook, InstallsAndRemovalsFromManyThreadsKeepTheCount) {
    Start();
    // Others get their turn while a request is in flight.
    std::map<uint32_t, sim::Driver::Handler> served;
    for (const uint32_t command : {0x2c7, 0x2c8}) {
        served[command] = driver.On(command, [&, command](sim::Exchange& exchange) {
            Sleep(1);
            const HRESULT hr = served.at(command)(exchange);
            EXPECT_OK(hr);
            return hr;
        });
    }
    std::vector<std::jthread> threads;
    while (threads.size() < 4) {
        threads.emplace_back([&] {
            for (int round = 0; round < 25; ++round) {
                uint32_t filterId = 0;
                EXPECT_OK(TrySubmit(Service, &filterId));
                EXPECT_EQ(hooks.Installed(), Minors{0x42});
                EXPECT_OK(client->interceptor->RemoveFilter(filterId));
            }
        });
    }
    threads.clear();
    EXPECT_EQ(hooks.Installed(), Minors{});
}

TEST_F(DynamicHook, EventsAreMappedWhileAHandlerIsBeingInstalled) {
    AddService(8, 0x43, 1);
    Start();
    ASSERT_OK(TrySubmit(Service));
    driver.On(0x2c7, [&](sim::Exchange&) {
        logger.Raise({19, 64, 0x42});
        logger.AwaitDelivery();
        return S_OK;
    });
    EXPECT_OK(TrySubmit(8));
    EXPECT_EQ(handler.asyncCalls, 1u);
}

TEST_F(DynamicHook, TheFirstMatchingSystemAndTheLastEntryOfAServiceCount) {
    AddService(Service, 0x44, 1);
    AddService(Service, 0x45, 1, 1);
    AddService(8, 0x46, 1, 3);
    Start();
    EXPECT_EQ(MinorOf(Service), 0x44u);
    EXPECT_EQ(MinorOf(8), 0u);
}

TEST_F(DynamicHook, OnlyAGoodUpdateOfOurFileReplacesTheTables) {
    Start();
    file.services[0].functionMi = 0x50;
    Store();
    host.updates.Announce(L"qz8", {L"zorvpp.xms"});
    host.updates.Announce(L"qz7", {L"ZORVPP.XMS", L"zorvpp.xms2"});
    EXPECT_EQ(MinorOf(Service), 0x42u);

    uint32_t inForce = 0x42;
    for (sim::Countdown* countdown : {&host.environment.failure, &host.configuration.failure, &heap.failure}) {
        const uint32_t next = ++file.services[0].functionMi;
        FailEachInTurn(*countdown, [&] {
            Update();
            if (countdown->HasStruck()) {
                EXPECT_EQ(MinorOf(Service), inForce);
            }
        });
        EXPECT_EQ(MinorOf(Service), inForce = next);
    }
    for (const char* text : {"Get base folder failed.", "Can not open configuration file zorvpp.xms",
                             "GetMetaInfo failed. res = -2147483584", "Deserialize configuration data failed."})
        EXPECT_TRUE(host.tracer.Has(300, text)) << text;

    file.systems.resize(1);
    Update();
    EXPECT_TRUE(host.tracer.Has(300, "Configuration for current system not found."));
    EXPECT_EQ(MinorOf(Service), inForce);
}

TEST_F(DynamicHook, ABackEndWithoutAFileLearnsFromAnUpdateButOneWithoutASubscriptionNever) {
    client = &NewClient();
    EXPECT_TRUE(host.tracer.Has(300, "Can't initialize dynamic hooks"));
    EXPECT_EQ(MinorOf(Service), 0u);
    Update();
    EXPECT_EQ(MinorOf(Service), 0x42u);
    client->interceptor.reset();

    host.updates.failure.Arm(1);
    Start();
    Update();
    EXPECT_TRUE(host.tracer.Has(300, "Can not subscribe to updates."));
    EXPECT_EQ(MinorOf(Service), 0u);
}

TEST_F(DynamicHook, UpdatesMayArriveWhileBackEndsComeAndGo) {
    Start();
    const std::jthread updater([&](const std::stop_token& stop) {
        for (; !stop.stop_requested(); SwitchToThread())
            host.updates.Announce(L"qz7", {L"zorvpp.xms"});
    });
    host.tracer.SetLevel(300);
    for (int round = 0; round < 5; ++round) {
        client->interceptor.reset();
        ASSERT_OK(client->application->CreateInterceptor(client->interceptor.put()));
        EXPECT_EQ(MinorOf(Service), 0x42u);
    }
}

} // namespace
