#include "file_guard.h"

#include <oxa/rtl/implements.h>
#include <oxa/rtl/objclient.h>

#include <atomic>

using oxa::CheckResult;

namespace {

/// It counts its references, because an event that is on its way may hold one after the filter is gone.
class SignatureHandler final : public oxa::Implements<zorv::IEventHandler089> {
public:
    SignatureHandler(oxa::objptr_t<zorv::IFileFactory> files, std::string signature)
        : m_files(std::move(files)), m_signature(std::move(signature)) {}

    uint32_t OXA_CALL AddRef() override { return ++m_references; }
    uint32_t OXA_CALL Release() override {
        const uint32_t references = --m_references;
        if (references == 0)
            delete this;
        return references;
    }

    // The library calls this on its own threads, on several at once.
    oxa::ResultCode OXA_CALL OnSyncEvent(zorv::IEvent089* event, uint32_t /*filterId*/) override {
        // The driver holds the file while the event waits, and reads it for the handler.
        oxa::objptr_t<oxa::IIO> file;
        CheckResult(m_files->OpenFile(event, 0, file.put()));
        std::string head(m_signature.size(), '\0');
        uint32_t read = 0;
        CheckResult(file->Read(head.data(), head.size(), read));
        head.resize(read);

        return event->Reply(head == m_signature ? zorv::BasicVerdict::Deny : zorv::BasicVerdict::Allow);
    }

    // The guard postpones nothing and has no non-blocking filter.
    oxa::ResultCode OXA_CALL OnSyncEventAfterVerdict(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnAsyncEvent(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnPostponedAsyncEvent(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnDataLoss() override { return oxa::result::Ok; }

private:
    const oxa::objptr_t<zorv::IFileFactory> m_files;
    const std::string m_signature;
    std::atomic<uint32_t> m_references = 0;
};

} // namespace

FileGuard::FileGuard(oxa::IServiceLocator* locator, oxa::objptr_t<zorv::IFileFactory> files, std::string signature)
    : m_handler(new SignatureHandler(std::move(files), std::move(signature))) {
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
    CheckResult(m_interceptor->SubmitFilter(filter.get(), m_handler.get()));
}

FileGuard::~FileGuard() {
    // This waits for calls that are still running.
    m_interceptor->RemoveAllFilters(m_handler.get());
}
