#pragma once

#include "support/library_test.h"
#include "support/scripted_handler.h"

#include "sim/driver/events.h"

#include <zorv/interception.h>

#include <list>

/// For tests that need events. After the test, no event may have got a second verdict or a malformed one.
///
///     Intercept([](zorv::IEvent089& event) { Deny(event); });
///     EXPECT_TRUE(events.Ask(FileEvent()).Denies());
class InterceptionTest : public LibraryTest {
protected:
    struct Client {
        uint32_t appId = 0;
        oxa::objptr_t<zorv::IApplication0811> application;
        oxa::objptr_t<zorv::IInterceptor0811> interceptor;
    };

    /// The function of the filters here, unless a test names another. No class of the library asks for it.
    static constexpr zorv::FunctionID FileFunction = {3, 0x03, 0};

    ~InterceptionTest() override;

    static sim::Event FileEvent() { return {FileFunction.hookId, FileFunction.major, FileFunction.minor}; }

    // What these make lives until the end of the test. They throw on failure.

    /// A new application with an interceptor.
    Client& NewClient();
    /// The same for the process's first interceptor. Returns when all its threads wait for events, and so have stopped
    /// allocating.
    Client& NewIdleClient();
    ScriptedHandler& NewHandler(ScriptedHandler::Script onSync = {});
    /// Submits a blocking filter, and returns its record for `sim::Event::For`.
    sim::Event::FilterRecord Submit(Client& client, zorv::IEventHandler089& handler,
                                    const zorv::FunctionID& function = FileFunction);
    /// The same for a filter whose events `logger` raises.
    sim::Event::FilterRecord SubmitNonBlocking(Client& client, zorv::IEventHandler089& handler,
                                               const zorv::FunctionID& function = FileFunction);
    /// All three: a filter of a new application.
    ScriptedHandler& Intercept(ScriptedHandler::Script onSync, const zorv::FunctionID& function = FileFunction);

    /// Raises `event` for a filter of its own, and returns when `script` has run as the handler.
    sim::Verdict Handle(sim::Event event, ScriptedHandler::Script script);

    sim::Applications& applications = driver.Use<sim::Applications>();
    sim::Events& events = driver.Use<sim::Events>();

private:
    static sim::Event::FilterRecord Submit(Client& client, zorv::IFilter& filter, zorv::IEventHandler089& handler,
                                           const zorv::FunctionID& function);

    std::list<ScriptedHandler> m_handlers;
    std::list<Client> m_clients;
};
