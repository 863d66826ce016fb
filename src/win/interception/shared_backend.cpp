#include "interception/shared_backend.h"

#include "interception/loop_thread_mark.h"

#include <oxa/system/native_thread.h>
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
    const Guard guard(lock);
    if (--shares != 0)
        return false;
    instance = nullptr;
    changing = true;
    return true;
}

/// `backend` is kept, with that many shares, or there is none.
void EndTurn(InterceptorImpl* backend, uint32_t sharesLeft) noexcept {
    const Guard guard(lock);
    instance = backend;
    shares = sharesLeft;
    changing = false;
}

void Destroy(InterceptorImpl* backend) noexcept {
    {
        // The handlers that are still registered are released in here, and may run any code.
        const LoopThreadMark destroyer;
        delete backend;
    }
    EndTurn(nullptr, 0);
}

} // namespace

SharedBackend::SharedBackend(oxa::IServiceLocator* locator) : m_backend(TakeShareOrTurn()) {
    if (m_backend)
        return;
    const LoopThreadMark builder;
    const oxa::ScopeExit endTurn([&] { EndTurn(m_backend, m_backend ? 1 : 0); });
    m_backend = new InterceptorImpl(locator);
}

void SharedBackend::GiveBack(oxa::objptr_t<oxa::IObject> companion) noexcept {
    InterceptorImpl* const backend = std::exchange(m_backend, nullptr);
    if (!backend || !GiveShareBack())
        return;
    if (!LoopThreadMark::IsOnCurrentThread()) {
        Destroy(backend);
        return;
    }

    // The teardown would wait for this very thread. Kept instead, it would keep the loops and the driver's delivery for
    // an interceptor that may never come.
    oxa::RunDetachedEventually([backend, companion]() mutable {
        Destroy(backend);
        companion.reset();
        return 0u;
    });
}

} // namespace zorv
