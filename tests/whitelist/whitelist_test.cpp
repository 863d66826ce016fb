#include "support/interception_test.h"

#include "sim/driver/whitelist.h"

#include <zorv/whitelist.h>

namespace {

using namespace zorv::whitelist;
using sim::Words;
using Filter = sim::Applications::Filter;
using Parameters = std::vector<sim::Applications::Parameter>;

constexpr uint32_t ManagerApp = 0x101;
constexpr uint32_t ClientApp = 0x102;

class WhitelistTest : public InterceptionTest {
protected:
    /// Each filter's application, and whether it is saved.
    using Owners = std::vector<std::pair<uint32_t, bool>>;
    const Owners offlineFilters{3, {ManagerApp, true}};
    const Owners clientFilters{3, {ClientApp, false}};

    Owners FilterOwners() const {
        Owners owners;
        for (const Filter& filter : applications.Filters())
            owners.emplace_back(filter.appId, filter.saved);
        return owners;
    }

    oxa::ResultCode SetMode(uint32_t mode) { return manager->SetMode(static_cast<whitelist_mode::Enum>(mode)); }
    oxa::ResultCode CreateInterceptor() { return manager->CreateInterceptor(&handler, interceptor.put()); }

    /// What the two sets have in common, and `first` as the conditions of the first filter.
    void ExpectFilters(const std::vector<uint32_t>& flags, const Parameters& first) const {
        const struct {
            std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> functionAndType;
            Parameters parameters;
        } expected[] = {
            {{8, 4, 0, 0}, first},
            {{3, 18, 0, 0},
             {{170, 2, Words({0}), 0},
              {23, 10, Words({2, 4, 5, 0}), 0},
              {162, 9, Words({0x1000000, 0, 0x3001020, 0}), 0},
              {162, 9, Words({32, 0, 32, 4096}), 2}}},
            {{3, 6, 10, 1},
             {{170, 2, Words({0}), 0}, {23, 10, Words({2, 4, 5, 0}), 0}, {162, 9, Words({0, 0, 0x2001020, 0}), 0}}},
        };
        const auto filters = applications.Filters();
        ASSERT_EQ(filters.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const Filter& filter = filters[i];
            EXPECT_EQ(std::tie(filter.hookId, filter.major, filter.minor, filter.processingType),
                      expected[i].functionAndType);
            EXPECT_CODE(filter.flags, flags[i]);
            EXPECT_EQ(filter.parameters, expected[i].parameters);
        }
    }

    sim::Whitelist& whitelist = driver.Use<sim::Whitelist>();
    ScriptedHandler& handler = NewHandler(Deny);
    oxa::objptr_t<IWhitelistManager> manager = host.Create<IWhitelistManager>(zorv::class_id::WhitelistManager);
    oxa::objptr_t<IWhitelistInterceptor> interceptor;
};

TEST_F(WhitelistTest, SwitchingOnLeavesThreeSavedFilters) {
    EXPECT_EQ(driver.Requests(0x3ec), Requests{Wire(0x3ec, Words({32, 1, 461, 4, 50, 0, 0, 0}))});
    EXPECT_EQ(driver.Requests(0x403).at(0).at(20), 1);
    ASSERT_OK(SetMode(2));
    driver.ClearRequests();
    ASSERT_OK(SetMode(1));
    EXPECT_EQ(driver.Commands(), (std::vector<uint32_t>{0x402, 0x3f3, 0x3f3, 0x3f3, 0x3fc, 0x7d0}));

    Mode mode;
    EXPECT_OK(manager->GetMode(mode));
    EXPECT_EQ(mode.value, 1u);

    manager.reset();
    EXPECT_EQ(FilterOwners(), offlineFilters);
    ExpectFilters(
        {0x58400000, 0x58400000, 0x58400000},
        {{170, 2, Words({0}), 0}, {162, 3, sim::Bytes().U64(0x20000000), 0}, {162, 9, Words({32, 0, 32, 4096}), 2}});
}

TEST_F(WhitelistTest, EveryOtherModeRemovesThemAndGoesToTheDriver) {
    for (const uint32_t mode : {0, 5}) {
        ASSERT_OK(SetMode(1));
        EXPECT_OK(SetMode(mode));
        EXPECT_EQ(whitelist.Mode(), mode);
        EXPECT_EQ(FilterOwners(), Owners());
    }
    EXPECT_TRUE(host.tracer.Has(700, "zorvpp\tWhitelistManager::SetMode whitelist_mode::Invalid !! "));
}

TEST_F(WhitelistTest, AnInterceptorTakesTheEventsUntilItIsReleased) {
    ASSERT_OK(SetMode(1));
    ASSERT_OK(CreateInterceptor());
    EXPECT_EQ(driver.Requests(0x3ec).back(), Wire(0x3ec, Words({32, 1, 460, 2, 50, 0, 0, 0})));
    ExpectFilters({0x40000001, 0x48000000, 0x48000000}, {{170, 2, Words({0}), 0},
                                                         {162, 3, sim::Bytes().U64(0x20000000), 0},
                                                         {23, 10, Words({2, 4, 5}), 0},
                                                         {162, 9, Words({32, 0, 32, 4096}), 2}});

    oxa::objptr_t<IWhitelistInterceptor> second;
    EXPECT_CODE(manager->CreateInterceptor(&handler, second.put()), 0x80010105);
    EXPECT_OK(SetMode(2));
    EXPECT_EQ(FilterOwners(), clientFilters);

    EXPECT_TRUE(events.Ask(sim::Event(8, 4)).Denies());
    logger.Raise(sim::Event(3, 18));
    logger.Raise(sim::Event(3, 6, 10));
    logger.AwaitDelivery();
    EXPECT_EQ(handler.asyncCalls, 2u);

    // The interceptor alone keeps the manager.
    manager.reset();
    interceptor.reset();
    EXPECT_EQ(FilterOwners(), offlineFilters);
    EXPECT_EQ(applications.Registered(), std::vector<uint32_t>());
}

TEST_F(WhitelistTest, EveryReleaseMakesRoomForTheNextInterceptor) {
    ASSERT_OK(CreateInterceptor());
    interceptor.reset();
    EXPECT_EQ(FilterOwners(), Owners());

    ASSERT_OK(CreateInterceptor());
    driver.Fail(0x7d1, E_FAIL, 1);
    interceptor.reset();

    EXPECT_OK(SetMode(1));
    EXPECT_EQ(FilterOwners(), offlineFilters);
    EXPECT_OK(CreateInterceptor());
}

TEST_F(WhitelistTest, AFailedRemovalStillRestoresAndLetsGoOfTheHandler) {
    ASSERT_OK(SetMode(1));
    ASSERT_OK(CreateInterceptor());
    driver.Fail(0x3f4, E_FAIL);
    interceptor.reset();
    EXPECT_TRUE(host.tracer.Has(300, "RemoveAllFilters failed"));
    EXPECT_EQ(FilterOwners(), offlineFilters);
    EXPECT_EQ(handler.References(), 0u);

    // Its filters in other applications keep it.
    ASSERT_OK(CreateInterceptor());
    Submit(NewClient(), handler);
    interceptor.reset();
    EXPECT_TRUE(events.Ask(FileEvent()).Denies());
}

TEST_F(WhitelistTest, AnInterceptorReleasedInsideItsHandlerTakesTheHandlerOffItsFiltersAndRemovesThem) {
    ASSERT_OK(SetMode(1));
    ASSERT_OK(CreateInterceptor());
    handler.onSync = [&](zorv::IEvent089& event) {
        interceptor.reset();
        Deny(event);
    };
    driver.ClearRequests();
    EXPECT_TRUE(events.Ask(sim::Event(8, 4)).Denies());

    EXPECT_EQ(driver.Requests(0x3f4).size(), 3u);
    EXPECT_EQ(FilterOwners(), offlineFilters);
    EXPECT_FALSE(host.tracer.Has(300, "RemoveAllFilters failed"));
    EXPECT_TRUE(WaitUntil([&] { return handler.References() == 0; }));
    EXPECT_OK(CreateInterceptor());
}

TEST_F(WhitelistTest, AFailedCreationLeavesOneSetOfOfflineFilters) {
    ASSERT_OK(SetMode(1));
    EXPECT_CODE(manager->CreateInterceptor(nullptr, interceptor.put()), 0x80000046);
    EXPECT_CODE(manager->CreateInterceptor(&handler, nullptr), 0x80000046);

    const std::pair<uint32_t, uint32_t> commandsAndSkips[] = {{0x3ec, 0}, {0x3f3, 0}, {0x3f3, 2}, {0x402, 0}};
    for (const auto& [command, skip] : commandsAndSkips) {
        SCOPED_TRACE(command);
        driver.Fail(command, E_ACCESSDENIED, 1, skip);
        EXPECT_CODE(CreateInterceptor(), 0x80000045);
        EXPECT_FALSE(interceptor);
        EXPECT_EQ(FilterOwners(), offlineFilters);
        EXPECT_EQ(handler.References(), 0u);
    }
    EXPECT_OK(CreateInterceptor());
}

TEST_F(WhitelistTest, ARefusedSwitchingOffPutsBackWhatWasThere) {
    const auto refuseOff = [&] {
        driver.Fail(0x7d0, E_ACCESSDENIED, 1);
        EXPECT_CODE(SetMode(0), 0x80000045);
        return FilterOwners();
    };
    EXPECT_EQ(refuseOff(), Owners());
    ASSERT_OK(SetMode(1));
    EXPECT_EQ(refuseOff(), offlineFilters);
    ASSERT_OK(CreateInterceptor());
    EXPECT_EQ(refuseOff(), clientFilters);
}

// Whichever request the driver refuses, or allocation fails, in either direction.
TEST_F(WhitelistTest, ARefusedSwitchLeavesTheDriverItsModeAndItsFilters) {
    const struct {
        uint32_t mode;
        bool withInterceptor;
    } befores[] = {{0, false}, {1, false}, {0, true}, {2, true}};
    for (sim::Countdown* countdown : {&driver.failure, &heap.failure, &host.allocator.failure}) {
        uint32_t failures = 0;
        for (const auto& before : befores) {
            for (const uint32_t mode : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message()
                             << "from " << before.mode << (before.withInterceptor ? " with" : " without")
                             << " an interceptor to " << mode);
                bool struck = true;
                for (uint32_t nth = 1; struck; ++nth) {
                    SCOPED_TRACE("failing call " + std::to_string(nth));
                    interceptor.reset();
                    ASSERT_OK(SetMode(before.mode));
                    if (before.withInterceptor) {
                        ASSERT_OK(CreateInterceptor());
                    }
                    const Owners filters = FilterOwners();

                    countdown->Arm(nth);
                    const oxa::ResultCode code = SetMode(mode);
                    struck = countdown->HasStruck();
                    countdown->Arm(0);
                    failures += struck;
                    // A failure on a thread of the interception does not reach the call.
                    if (oxa::Failed(code)) {
                        EXPECT_TRUE(struck);
                        EXPECT_EQ(whitelist.Mode(), before.mode);
                        EXPECT_EQ(FilterOwners(), filters);
                    } else {
                        EXPECT_EQ(whitelist.Mode(), mode);
                        EXPECT_EQ(FilterOwners(), before.withInterceptor ? clientFilters
                                                  : mode != 0            ? offlineFilters
                                                                         : Owners());
                    }
                }
            }
        }
        EXPECT_NE(failures, 0u);
    }
}

// While an interceptor lives the offline filters are away, so whatever the removal at its release does, the release
// puts them back for the mode that is on.
TEST_F(WhitelistTest, AReleaseWhoseRemovalFailsStillPutsBackTheOfflineFilters) {
    sim::Driver::Handler remove;
    for (const bool didItsWork : {false, true}) {
        SCOPED_TRACE(didItsWork ? "a removal that did its work" : "a refused removal");
        ASSERT_OK(SetMode(1));
        ASSERT_OK(CreateInterceptor());
        remove = driver.On(0x402, [&](sim::Exchange& exchange) {
            if (didItsWork)
                remove(exchange);
            return E_FAIL;
        });
        interceptor.reset();
        driver.On(0x402, remove);
        EXPECT_EQ(whitelist.Mode(), 1u);
        EXPECT_EQ(FilterOwners(), offlineFilters);
        EXPECT_OK(CreateInterceptor());
        interceptor.reset();
    }
}

// Whichever request of the release the driver refuses, or allocation fails, from the host's thread or inside the
// handler's call, the driver keeps its mode and ends with the offline filters that the mode needs, saved.
TEST_F(WhitelistTest, AReleaseThatMeetsAFailureLeavesTheOfflineFiltersThatTheModeNeeds) {
    for (sim::Countdown* countdown : {&driver.failure, &heap.failure, &host.allocator.failure}) {
        uint32_t failures = 0;
        for (const bool insideTheCall : {false, true}) {
            for (const uint32_t mode : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message()
                             << "released in mode " << mode << (insideTheCall ? " inside the handler's call" : ""));
                bool struck = true;
                for (uint32_t nth = 1; struck; ++nth) {
                    SCOPED_TRACE("failing call " + std::to_string(nth));
                    ASSERT_OK(SetMode(mode));
                    ASSERT_OK(CreateInterceptor());

                    const auto release = [&] {
                        countdown->ArmOnThisThread(nth);
                        interceptor.reset();
                        struck = countdown->HasStruck();
                        countdown->Arm(0);
                    };
                    if (insideTheCall) {
                        handler.onSync = [&](zorv::IEvent089& event) {
                            release();
                            Deny(event);
                        };
                        EXPECT_TRUE(events.Ask(sim::Event(8, 4)).Denies());
                        handler.onSync = Deny;
                    } else {
                        release();
                    }
                    failures += struck;
                    EXPECT_EQ(whitelist.Mode(), mode);
                    EXPECT_EQ(FilterOwners(), mode != 0 ? offlineFilters : Owners());
                    EXPECT_TRUE(WaitUntil([&] { return handler.References() == 0; }));
                }
            }
        }
        EXPECT_NE(failures, 0u);
    }
}

// The same on every thread that can release it: the host's, and inside each kind of call of the handler.
TEST_F(WhitelistTest, AReleaseOnAnyThreadThatMeetsAFailureLeavesTheOfflineFiltersThatTheModeNeeds) {
    enum class Call { None, Blocking, AfterVerdict, NonBlocking, Postponed, DataLoss };
    const std::pair<const char*, sim::Countdown*> countdowns[] = {{"request", &driver.failure},
                                                                  {"heap", &heap.failure},
                                                                  {"host allocator", &host.allocator.failure},
                                                                  {"service", &host.locator.failure},
                                                                  {"thread", &host.threadManager.failure}};
    for (const auto& [failing, countdown] : countdowns) {
        for (const Call call :
             {Call::None, Call::Blocking, Call::AfterVerdict, Call::NonBlocking, Call::Postponed, Call::DataLoss}) {
            for (const uint32_t mode : {0, 2}) {
                SCOPED_TRACE(testing::Message() << "failing a " << failing << ", released in mode " << mode
                                                << " inside call " << static_cast<int>(call));
                bool struck = true;
                for (uint32_t nth = 1; struck; ++nth) {
                    SCOPED_TRACE("failing call " + std::to_string(nth));
                    ASSERT_OK(SetMode(mode));
                    const Owners expected = FilterOwners();
                    ASSERT_OK(CreateInterceptor());
                    std::atomic<bool> released = false;
                    const auto release = [&] {
                        if (released.exchange(true))
                            return;
                        countdown->ArmOnThisThread(nth);
                        interceptor.reset();
                        struck = countdown->HasStruck();
                        countdown->Arm(0);
                    };
                    const auto releaseIn = [&](zorv::IEvent089&) { release(); };
                    handler.onSync = Deny;
                    handler.afterVerdict = handler.onAsync = handler.onPostponed = {};
                    handler.onDataLoss = {};
                    switch (call) {
                    case Call::None:
                        release();
                        break;
                    case Call::Blocking:
                        handler.onSync = [&](zorv::IEvent089& event) {
                            release();
                            Deny(event);
                        };
                        EXPECT_TRUE(events.Ask(sim::Event(8, 4)).Denies());
                        break;
                    case Call::AfterVerdict:
                        // A verdict in the same call would take the call after it away.
                        handler.onSync = [&](zorv::IEvent089& event) { EXPECT_OK(event.Postpone(false)); };
                        handler.afterVerdict = releaseIn;
                        events.Ask(sim::Event(8, 4));
                        break;
                    case Call::NonBlocking:
                        handler.onAsync = releaseIn;
                        logger.Raise(sim::Event(3, 18));
                        break;
                    case Call::Postponed:
                        handler.onAsync = [&](zorv::IEvent089& event) { EXPECT_OK(event.Postpone(false)); };
                        handler.onPostponed = releaseIn;
                        logger.Raise(sim::Event(3, 18));
                        break;
                    case Call::DataLoss:
                        handler.onDataLoss = release;
                        logger.Interrupt(HRESULT(0x8007048c));
                        break;
                    }
                    ASSERT_TRUE(WaitUntil([&] { return released && handler.References() == 0; }));
                    EXPECT_EQ(whitelist.Mode(), mode);
                    EXPECT_EQ(FilterOwners(), expected);
                    handler.onSync = Deny;
                }
            }
        }
    }
}

// A driver that goes on refusing leaves the release short of its filters, traced; the next switch, or the release of
// the next interceptor, puts them back.
TEST_F(WhitelistTest, WhatAReleaseCouldNotPutBackTheNextSwitchOrInterceptorDoes) {
    for (const bool bySwitch : {true, false}) {
        for (const uint32_t command : {0x7d1, 0x3f3, 0x3fc}) {
            SCOPED_TRACE(testing::Message() << "refusing " << std::hex << command
                                            << (bySwitch ? ", then a switch" : ", then an interceptor"));
            ASSERT_OK(SetMode(2));
            ASSERT_OK(CreateInterceptor());
            host.tracer.Clear();
            driver.Fail(command, E_ACCESSDENIED);
            interceptor.reset();
            driver.Heal(command);
            EXPECT_TRUE(host.tracer.Has(300, "WhitelistInterceptor::FinalRelease()"));
            EXPECT_EQ(whitelist.Mode(), 2u);
            EXPECT_NE(FilterOwners(), offlineFilters);

            if (bySwitch) {
                EXPECT_OK(SetMode(2));
            } else {
                ASSERT_OK(CreateInterceptor());
                EXPECT_EQ(FilterOwners(), clientFilters);
                interceptor.reset();
            }
            EXPECT_EQ(FilterOwners(), offlineFilters);
        }
    }
}

// Two refused requests in one release, or in one switch: the mode stays, and the next switch or the next interceptor's
// release leaves the saved filters that the mode needs.
TEST_F(WhitelistTest, TwoRefusalsLeaveTheNextSwitchOrInterceptorToPutTheFiltersBack) {
    // Every request that the release or the switch sends, counted together.
    std::atomic<uint32_t> sent = 0;
    std::atomic<uint32_t> first = 0;
    std::atomic<uint32_t> second = 0;
    for (const uint32_t command : {0x7d0, 0x7d1, 0x402, 0x3f3, 0x3f4, 0x3f5, 0x3fc}) {
        std::shared_ptr<sim::Driver::Handler> earlier = std::make_shared<sim::Driver::Handler>();
        *earlier = driver.On(command, [&, earlier](sim::Exchange& exchange) {
            const uint32_t nth = ++sent;
            if (nth == first || nth == second)
                return E_ACCESSDENIED;
            return *earlier ? (*earlier)(exchange) : sim::InvalidFunction;
        });
    }
    for (const bool inSwitch : {false, true}) {
        for (const bool bySwitch : {true, false}) {
            uint32_t pairs = 0;
            bool struck = true;
            for (uint32_t n = 1; struck; ++n) {
                struck = false;
                for (uint32_t m = n + 1;; ++m) {
                    SCOPED_TRACE(testing::Message() << (inSwitch ? "switching from 2 to 1" : "releasing in mode 2")
                                                    << ", refusing requests " << n << " and " << m
                                                    << (bySwitch ? ", then a switch" : ", then an interceptor"));
                    ASSERT_OK(SetMode(2));
                    ASSERT_OK(CreateInterceptor());
                    if (inSwitch) {
                        interceptor.reset();
                    }
                    sent = 0;
                    first = n;
                    second = m;
                    if (inSwitch) {
                        std::ignore = SetMode(1);
                    } else {
                        interceptor.reset();
                    }
                    const uint32_t count = sent;
                    first = second = 0;
                    if (count < m) {
                        struck = count >= n;
                        break;
                    }
                    ++pairs;
                    const uint32_t mode = whitelist.Mode();
                    EXPECT_TRUE(mode == 1 || mode == 2);
                    EXPECT_TRUE(inSwitch || mode == 2);
                    EXPECT_TRUE(WaitUntil([&] { return handler.References() == 0; }));

                    if (bySwitch) {
                        EXPECT_OK(SetMode(mode));
                    } else {
                        ASSERT_OK(CreateInterceptor());
                        EXPECT_EQ(FilterOwners(), clientFilters);
                        interceptor.reset();
                    }
                    EXPECT_EQ(FilterOwners(), offlineFilters);
                }
            }
            EXPECT_NE(pairs, 0u);
        }
    }
}

// A refused switch, or creation, that meets one more failure while it puts the filters back still leaves the driver
// the saved filters of its mode.
TEST_F(WhitelistTest, ARefusalAndOneMoreFailureLeaveTheFiltersAsTheyWere) {
    for (sim::Countdown* countdown : {&driver.failure, &heap.failure, &host.allocator.failure}) {
        for (const bool creating : {false, true}) {
            for (const auto& [before, mode] : {std::pair{2u, 1u}, {1u, 0u}, {0u, 2u}, {2u, 2u}}) {
                if (creating && mode != before)
                    continue;
                SCOPED_TRACE(testing::Message() << (creating ? "creating in " : "from ") << before << " to " << mode);
                bool struck = true;
                for (uint32_t nth = 1; struck; ++nth) {
                    SCOPED_TRACE("failing call " + std::to_string(nth));
                    ASSERT_OK(SetMode(before));
                    const Owners filters = FilterOwners();
                    // The switch's own request, or the creation's first filter.
                    const uint32_t command = creating ? 0x3f3 : 0x7d0;
                    driver.Fail(command, E_ACCESSDENIED, 1);
                    countdown->ArmOnThisThread(nth);
                    const oxa::ResultCode code = creating ? CreateInterceptor() : SetMode(mode);
                    struck = countdown->HasStruck();
                    countdown->Arm(0);
                    driver.Heal(command);
                    EXPECT_TRUE(oxa::Failed(code));
                    EXPECT_FALSE(interceptor);
                    EXPECT_EQ(whitelist.Mode(), before);
                    EXPECT_EQ(FilterOwners(), filters);
                    EXPECT_EQ(handler.References(), 0u);
                }
            }
        }
    }
}

// Whichever allocation of its removal fails, the release returns only once the handler's call has ended: the host may
// free what the handler uses as soon as it has returned.
TEST_F(WhitelistTest, AReleaseWhoseRemovalFailsWaitsForTheCallOfItsHandler) {
    for (uint32_t nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE("failing allocation " + std::to_string(nth));
        ASSERT_OK(SetMode(2));
        ASSERT_OK(CreateInterceptor());
        std::atomic<bool> running = false;
        std::atomic<bool> letGo = false;
        handler.onSync = [&](zorv::IEvent089& event) {
            running = true;
            EXPECT_TRUE(WaitUntil([&] { return letGo.load(); }));
            running = false;
            Deny(event);
        };
        std::thread asker([&] { events.Ask(sim::Event(8, 4)); });
        ASSERT_TRUE(WaitUntil([&] { return running.load(); }));

        // The call ends once the failure has come; a release that returns without waiting finds it running.
        std::thread freer([&] {
            EXPECT_TRUE(WaitUntil([&] { return heap.failure.HasStruck(); }));
            letGo = true;
        });
        heap.failure.ArmOnThisThread(nth);
        interceptor.reset();
        EXPECT_FALSE(running) << "the release returned while its handler was called";
        letGo = true;
        freer.join();
        asker.join();
        heap.failure.Arm(0);
        handler.onSync = Deny;
        EXPECT_TRUE(WaitUntil([&] { return handler.References() == 0; }));
    }
}

TEST_F(WhitelistTest, TheModeStaysWhenItsFiltersCannotBeSaved) {
    driver.Fail(0x3fc, E_ACCESSDENIED);
    EXPECT_CODE(SetMode(1), 0x80000045);
    EXPECT_EQ(whitelist.Mode(), 0u);
}

TEST_F(WhitelistTest, AModeOfAnotherSizeIsNotHandedOut) {
    for (const size_t size : {0, 3, 5}) {
        driver.Answer(0x7d1, sim::Bytes(size, 1));
        Mode mode = whitelist_mode::DefaultAllow;
        EXPECT_CODE(manager->GetMode(mode), 0x8000004b);
        EXPECT_EQ(mode.value, 2u);
    }
}

TEST_F(WhitelistTest, TheNextRunReadsWhatWasLoggedOffline) {
    ASSERT_OK(SetMode(1));
    manager.reset();
    logger.Raise(sim::Event(8, 4));

    manager = host.Create<IWhitelistManager>(zorv::class_id::WhitelistManager);
    ASSERT_OK(CreateInterceptor());
    EXPECT_EQ(FilterOwners(), clientFilters);

    oxa::objptr_t<zorv::IEventEnumerator> log;
    oxa::objptr_t<zorv::IEvent085> event;
    zorv::FunctionID function;
    ASSERT_OK(interceptor->DisableOfflineLog(log.put()));
    ASSERT_OK(log->Next(event.put()));
    EXPECT_OK(event->GetFunctionId(function));
    EXPECT_EQ(function, (zorv::FunctionID{8, 4, 0}));
    EXPECT_CODE(log->Next(event.put()), 1);
}

} // namespace
