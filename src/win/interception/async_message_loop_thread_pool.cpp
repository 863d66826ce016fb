#include "interception/async_message_loop_thread_pool.h"

#include "utils/errors.h"

#include <oxa/rtl/factory_registry.h>
#include <oxa/rtl/objclient.h>

namespace zorv {
namespace {

constexpr oxa::ThreadPoolParameters Parameters = {.limits = {8, 12, 0}, .times = {1000, 10000, 180000}};

ResultCode CreateThreadPool(oxa::IServiceLocator* locator, oxa::objptr_t<oxa::IThreadPool>& pool) {
    oxa::objptr_t<oxa::IObjectFactoryRegistry> registry;
    oxa::objptr_t<oxa::IObjectFactory> factory;
    ResultCode code = oxa::GetService(locator, registry);
    if (Succeeded(code))
        code = registry->GetObjectFactory(oxa::ThreadPoolClassId, factory.put());
    return Failed(code) ? code : factory->CreateInstance(locator, oxa::IThreadPool::Id, pool.put_void());
}

} // namespace

AsyncMessageLoopThreadPool::AsyncMessageLoopThreadPool(oxa::IServiceLocator* locator) {
    ThrowIfError(CreateThreadPool(locator, m_treadPool), "CreateInstance for thread pool failed");
    ThrowIfError(m_treadPool->Init(Parameters, this), "m_treadPool->Init failed");
}

bool OXA_CALL AsyncMessageLoopThreadPool::Enter() {
    Wow64Functions wow64 = m_wow64;
    if (!wow64.DisableRedirection())
        return false;
    try {
        const oxa::CriticalSection::Guard guard(m_lock);
        m_savedByThread.insert_or_assign(GetCurrentThreadId(), wow64);
        return true;
    } catch (const std::bad_alloc&) {
        wow64.RevertRedirection();
        return false;
    }
}

void OXA_CALL AsyncMessageLoopThreadPool::Leave(bool disabled) {
    if (!disabled)
        return;
    const oxa::CriticalSection::Guard guard(m_lock);
    if (const auto saved = m_savedByThread.extract(GetCurrentThreadId()))
        saved.mapped().RevertRedirection();
}

} // namespace zorv
