#include "file_guard.h"

#include <oxa/rtl/objclient.h>

using oxa::CheckResult;

FileGuard::FileGuard(oxa::IServiceLocator* locator, oxa::objptr_t<zorv::IFileFactory> files, std::string signature)
    : m_files(std::move(files)), m_signature(std::move(signature)) {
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
    // The driver holds the file while the event waits, and reads it for the handler.
    oxa::objptr_t<oxa::IIO> file;
    CheckResult(m_files->OpenFile(event, 0, file.put()));
    std::string head(m_signature.size(), '\0');
    uint32_t read = 0;
    CheckResult(file->Read(head.data(), head.size(), read));
    head.resize(read);

    return event->Reply(head == m_signature ? zorv::BasicVerdict::Deny : zorv::BasicVerdict::Allow);
}
