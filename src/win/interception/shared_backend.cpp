#include "interception/shared_backend.h"

#include "interception/loop_thread_mark.h"

#include <oxa/system/spin_lock.h>
#include <oxa/util/scope_exit.h>

namespace zorv {
namespace {

using Guard = oxa::StaticSpinLock::Guard;

constinit oxa::StaticSpinLock lock;
constinit InterceptorImpl* instance = nullptr;
constinit uint32_t shares = 0;
/// A thread is building or destroying the back end, outside the lock.
constinit bool changing = false;

/// Null makes it the caller's turn to build the back end.
InterceptorImpl* TakeShareOrTurn() {
    for (;; Sleep(1)) {
        const bool awaited = LoopThreadMark::IsOnCurrentThread();
        const Guard guard(lock);
        if (instance) {
            ++shares;
            return instance;
        }
        if (!std::exchange(changing, true))
            return nullptr;
        if (awaited)
            break;
    }
    throw ZorvppException(result::InvalidState) << "The interceptor back end is waiting for this thread";
}

/// True makes it the caller's turn to destroy the back end.
bool GiveShareBack() noexcept {
    const bool awaited = LoopThreadMark::IsOnCurrentThread();
    const Guard guard(lock);
    if (--shares != 0 || awaited)
        return false;
    instance = nullptr;
    changing = true;
    return true;
}

void EndTurn(InterceptorImpl* backend) noexcept {
    const Guard guard(lock);
    instance = backend;
    shares = backend ? 1 : 0;
    changing = false;
}

} // namespace

SharedBackend::SharedBackend(oxa::IServiceLocator* locator) : m_backend(TakeShareOrTurn()) {
    if (m_backend)
        return;
    const LoopThreadMark builder;
    const oxa::ScopeExit endTurn([&] { EndTurn(m_backend); });
    m_backend = new InterceptorImpl(locator);
}

SharedBackend::~SharedBackend() {
    if (!GiveShareBack())
        return;
    // The handlers that are still registered are released in here, and may run any code.
    const LoopThreadMark destroyer;
    delete m_backend;
    EndTurn(nullptr);
}

} // namespace zorv
