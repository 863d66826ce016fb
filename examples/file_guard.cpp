#include "file_guard.h"

#include <oxa/rtl/objclient.h>
#include <oxa/util/byte_reader.h>

using oxa::CheckResult;

FileGuard::FileGuard(oxa::IServiceLocator* locator, std::wstring suffix) : m_suffix(std::move(suffix)) {
    // An application is the client's registration with the driver. Its interceptor keeps it alive.
    const auto factory = oxa::GetServiceOrThrow<zorv::IApplicationFactory089>(locator);
    oxa::objptr_t<zorv::IApplication089> application;
    CheckResult(factory->RegisterApplication(0, 100, 0, 0, application.put()));
    CheckResult(application->CreateInterceptor(m_interceptor.put()));

    // A blocking filter: the program that opens a file waits for the handler, for five seconds at most.
    oxa::objptr_t<zorv::IFilter> filter;
    CheckResult(m_interceptor->CreateFilter(filter.put()));
    CheckResult(filter->SetFunctionId(&OpenFile));
    CheckResult(filter->SetTimeout(5000));
    CheckResult(m_interceptor->SubmitFilter(filter.get(), this));
}

FileGuard::~FileGuard() {
    // This waits for calls that are still running.
    m_interceptor->RemoveAllFilters(this);
}

// The library calls this on its own threads, on several at once.
oxa::ResultCode OXA_CALL FileGuard::OnSyncEvent(zorv::IEvent089* event, uint32_t /*filterId*/) {
    const void* value = nullptr;
    uint32_t size = 0;
    CheckResult(event->GetParam(zorv::param_id::KernelFileName, value, size));
    const std::wstring name = oxa::ReadText(oxa::ViewBytes(value, size));

    return event->Reply(name.ends_with(m_suffix) ? zorv::BasicVerdict::Deny : zorv::BasicVerdict::Allow);
}
