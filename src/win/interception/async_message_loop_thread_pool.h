#pragma once

#include "utils/wow64.h"

#include <oxa/rtl/host_services.h>
#include <oxa/rtl/objptr.h>
#include <oxa/system/critical_section.h>
#include <oxa/system/thread_pool.h>

#include <map>

namespace zorv {

/// A private pool of the host's threads, on which handlers see the file system without WOW64 redirection.
class AsyncMessageLoopThreadPool final : private oxa::IThreadPoolCallback {
public:
    explicit AsyncMessageLoopThreadPool(oxa::IServiceLocator* locator);

    oxa::IThreadPool* operator->() const noexcept { return m_treadPool.get(); }

private:
    bool OXA_CALL Enter() override;
    void OXA_CALL Leave(bool disabled) override;
    void OXA_CALL Reserved() override {}

    const Wow64Functions m_wow64;
    oxa::CriticalSection m_lock;
    std::map<DWORD, Wow64Functions> m_savedByThread;
    /// Last, since its threads call `Leave` while it is released.
    oxa::objptr_t<oxa::IThreadPool> m_treadPool;
};

} // namespace zorv
