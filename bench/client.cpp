/*
 * Registers an application with the DLL, submits filters for it, builds the events they match and
 * counts the verdicts that end a round. A Client gets its application in the constructor, and its
 * other methods all go through that. For a round, Expect comes before the first event is posted,
 * Count runs on whichever thread brings a verdict, and Await blocks until the last one.
 */
#include "client.h"

namespace bench {

using oxa::CheckResult;

Client::Client(Bench& bench) {
    const auto factory = bench.host.Service<zorv::IApplicationFactory0811>();
    CheckResult(factory->RegisterApplication(0, 0, 0, 0, 0, m_application.put()));
}

uint32_t Client::Id() const {
    uint32_t id = 0;
    CheckResult(m_application->GetApplicationId(&id));
    return id;
}

QRT_CLIENT_CONTEXT& Client::Context() const {
    QRT_CLIENT_CONTEXT* context = nullptr;
    CheckResult(m_application->GetDriverClientContext(&context));
    return *context;
}

oxa::objptr_t<zorv::IInterceptor0811> Client::CreateInterceptor() const {
    oxa::objptr_t<zorv::IInterceptor0811> interceptor;
    CheckResult(m_application->CreateInterceptor(interceptor.put()));
    return interceptor;
}

// The handler may be null, as in the blocking measurement, which attaches one later by the
// returned id.
uint32_t SubmitOpenFileFilter(zorv::IInterceptor0811& interceptor, zorv::IEventHandler089* handler) {
    oxa::objptr_t<zorv::IFilter> filter;
    uint32_t filterId = 0;
    CheckResult(interceptor.CreateFilter(filter.put()));
    CheckResult(filter->SetFunctionId(&OpenFile));
    CheckResult(interceptor.SubmitFilter(filter.get(), handler));
    CheckResult(filter->GetFilterId(&filterId));
    return filterId;
}

sim::Event FileEvent(const zorv::FunctionID& function) {
    return sim::Event(function.hookId, function.major)
        .Name(zorv::param_id::NormalizedName, L"\\Device\\HarddiskVolume1\\Users\\ann\\report.docx");
}

oxa::ResultCode OXA_CALL AllowingHandler::OnSyncEvent(zorv::IEvent089* event, uint32_t) {
    const void* name = nullptr;
    uint32_t size = 0;
    CheckResult(event->GetParam(zorv::param_id::KernelFileName, name, size));
    return event->Reply(zorv::BasicVerdict::Allow);
}

void Verdicts::Count() {
    // The decrement is atomic, so just one thread sees zero and sets the event. The event resets
    // itself when Await wakes, ready for the next round.
    if (--m_owed == 0)
        SetEvent(m_done.Get());
}

void Verdicts::Await() const {
    constexpr DWORD PatienceMs = 15'000;

    // A timeout alone is no failure. If 40 verdicts were owed and 12 are after 15 seconds, the
    // wait starts again from 12; only a count that has not moved ends it.
    for (uint32_t owed = m_owed; WaitForSingleObject(m_done.Get(), PatienceMs) != WAIT_OBJECT_0; owed = m_owed) {
        if (m_owed == owed)
            sim::Misuse("an event has got no verdict");
    }
}

} // namespace bench
