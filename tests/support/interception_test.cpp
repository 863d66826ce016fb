#include "support/interception_test.h"

InterceptionTest::~InterceptionTest() {
    // A shared object may have an interceptor too, and the handlers are referenced until the last one goes.
    host.locator.ReleaseSharedObjects();
    m_clients.clear();
    host.locator.ReleaseSharedObjects();

    EXPECT_EQ(events.StrayReplies(), 0u);
    EXPECT_EQ(host.threadManager.RunningThreads(), 0u);
}

InterceptionTest::Client& InterceptionTest::NewClient() {
    Client& client = m_clients.emplace_back();
    const auto factory = host.Service<zorv::IApplicationFactory0811>();
    oxa::CheckResult(factory->RegisterApplication(m_clients.size(), 0, 0, 0, 0, client.application.put()));
    oxa::CheckResult(client.application->GetApplicationId(&client.appId));
    oxa::CheckResult(client.application->CreateInterceptor(client.interceptor.put()));
    return client;
}

InterceptionTest::Client& InterceptionTest::NewIdleClient() {
    const uint32_t reads = events.Reads();
    Client& client = NewClient();
    EXPECT_TRUE(WaitUntil([&] { return events.Reads() >= reads + 16; }));
    logger.AwaitDelivery();
    return client;
}

ScriptedHandler& InterceptionTest::NewHandler(ScriptedHandler::Script onSync) {
    return m_handlers.emplace_back(std::move(onSync));
}

sim::Event::FilterRecord InterceptionTest::Submit(Client& client, zorv::IEventHandler089& handler,
                                                  const zorv::FunctionID& function) {
    oxa::objptr_t<zorv::IFilter> filter;
    oxa::CheckResult(client.interceptor->CreateFilter(filter.put()));
    return Submit(client, *filter, handler, function);
}

sim::Event::FilterRecord InterceptionTest::SubmitNonBlocking(Client& client, zorv::IEventHandler089& handler,
                                                             const zorv::FunctionID& function) {
    oxa::objptr_t<zorv::IFilter> filter;
    oxa::CheckResult(client.interceptor->CreateNonBlockingFilter(filter.put()));
    return Submit(client, *filter, handler, function);
}

sim::Event::FilterRecord InterceptionTest::Submit(Client& client, zorv::IFilter& filter,
                                                  zorv::IEventHandler089& handler, const zorv::FunctionID& function) {
    uint32_t filterId = 0;
    oxa::CheckResult(filter.SetFunctionId(&function));
    oxa::CheckResult(client.interceptor->SubmitFilter(&filter, &handler));
    oxa::CheckResult(filter.GetFilterId(&filterId));
    return {client.appId, filterId};
}

ScriptedHandler& InterceptionTest::Intercept(ScriptedHandler::Script onSync, const zorv::FunctionID& function) {
    ScriptedHandler& handler = NewHandler(std::move(onSync));
    Submit(NewClient(), handler, function);
    return handler;
}

sim::Verdict InterceptionTest::Handle(sim::Event event, ScriptedHandler::Script script) {
    ScriptedHandler& handler = NewHandler(std::move(script));
    const sim::Verdict verdict = events.Ask(event.For(Submit(NewClient(), handler)));
    EXPECT_EQ(handler.syncCalls, 1u);
    return verdict;
}
