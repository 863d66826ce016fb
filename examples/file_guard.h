#pragma once

// A client of the library. It needs nothing but the headers of include/.

#include <oxa/rtl/host_services.h>
#include <oxa/rtl/implements.h>
#include <oxa/rtl/objptr.h>
#include <zorv/file.h>
#include <zorv/interception.h>

#include <string>

/// While it lives, no program can open a file that begins with `signature`, whatever its name.
class FileGuard : private oxa::Uncounted<zorv::IEventHandler089> {
public:
    /// Opening a file, as the driver names it.
    static constexpr zorv::FunctionID OpenFile = {.hookId = 3, .major = 0, .minor = 0};

    /// Throws when a step fails.
    FileGuard(oxa::IServiceLocator* locator, oxa::objptr_t<zorv::IFileFactory> files, std::string signature);
    ~FileGuard();

private:
    oxa::ResultCode OXA_CALL OnSyncEvent(zorv::IEvent089* event, uint32_t filterId) override;

    // The guard postpones nothing and has no non-blocking filter.
    oxa::ResultCode OXA_CALL OnSyncEventAfterVerdict(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnAsyncEvent(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnPostponedAsyncEvent(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnDataLoss() override { return oxa::result::Ok; }

    const oxa::objptr_t<zorv::IFileFactory> m_files;
    const std::string m_signature;
    oxa::objptr_t<zorv::IInterceptor089> m_interceptor;
};
