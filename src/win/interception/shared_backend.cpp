#include "interception/shared_backend.h"

#include "interception/loop_thread_mark.h"
#include "utils/client_caller.h"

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
/// Threads that use the back end without a share, which its destruction waits for.
constinit uint32_t visitors = 0;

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

/// Null when there is no back end, or while it is built or destroyed. A visit changes no share, and so never makes
/// its thread the one that destroys the back end.
InterceptorImpl* BeginVisit() noexcept {
    const Guard guard(lock);
    if (instance)
        ++visitors;
    return instance;
}

void EndVisit() noexcept {
    const Guard guard(lock);
    --visitors;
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
    // A visitor calls nothing that waits for this thread.
    for (;; Sleep(1)) {
        const Guard guard(lock);
        if (visitors == 0)
            break;
    }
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

void SharedBackend::ForgetApplication(uint32_t appId) noexcept {
    InterceptorImpl* const backend = BeginVisit();
    if (!backend)
        return;
    {
        // The handlers may run any code in their release, but must not wait for the back end.
        const LoopThreadMark visitor;
        backend->Dispatcher().LetGoOfApplication(appId);
    }
    EndVisit();
}

void SharedBackend::GiveBack(oxa::objptr_t<oxa::IObject> companion) noexcept {
    InterceptorImpl* const backend = std::exchange(m_backend, nullptr);
    if (!backend || !GiveShareBack())
        return;
    // A thread of a capture's that calls its clients holds their list, which a handler on a loop thread may be
    // waiting for.
    if (!LoopThreadMark::IsOnCurrentThread() && !ClientCaller::OfCurrentThread()) {
        Destroy(backend);
        return;
    }

    // The teardown would wait for this very thread, or for one that waits for it. Kept instead, it would keep the loops
    // and the driver's delivery for an interceptor that may never come; while no thread can be had for it, this waits.
    // No handler is called once this has returned.
    backend->Dispatcher().LetGoOfHandlers();
    oxa::RunDetachedEventually([backend, companion]() mutable {
        Destroy(backend);
        companion.reset();
        return 0u;
    });
}

} // namespace zorv
