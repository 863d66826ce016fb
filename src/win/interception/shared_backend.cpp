#include "interception/shared_backend.h"

#include "interception/config.h"
#include "interception/loop_thread_mark.h"
#include "utils/client_thread_mark.h"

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
/// The back end whose handlers a release may still have to let go of: the one in use, and then the one being destroyed
/// until it has let go of all its handlers.
constinit InterceptorImpl* handlers = nullptr;
/// Threads that use `handlers` without a share, which its destruction waits for.
constinit uint32_t visitors = 0;

/// Null makes it the caller's turn to build the back end.
InterceptorImpl* TakeShareOrTurn() {
    for (;; Sleep(1)) {
        const bool awaited = ClientThreadMark::IsOnCurrentThread();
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

/// Null when no back end has a handler to let go of: there is none, it is being built, or its destruction has let go of
/// them all. A visit changes no share, and so never makes its thread the one that destroys the back end.
InterceptorImpl* BeginVisit() noexcept {
    const Guard guard(lock);
    if (handlers)
        ++visitors;
    return handlers;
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
    handlers = backend;
    shares = sharesLeft;
    changing = false;
}

void Destroy(InterceptorImpl* backend) noexcept {
    {
        // The handlers are released in here, and may run any code. An application's release meanwhile lets go of its
        // own, and returns only when no call can start for them.
        const LoopThreadMark destroyer;
        backend->Dispatcher().Teardown();
        {
            const Guard guard(lock);
            handlers = nullptr;
        }
        // A visitor calls nothing that waits for this thread.
        for (;; Sleep(1)) {
            const Guard guard(lock);
            if (visitors == 0)
                break;
        }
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
    // The build subscribes to the host's updates, whose service waits for the notice that this thread is inside.
    if (Config::IsLoadingOnThisThread())
        throw ZorvppException(result::InvalidState) << "An interceptor back end can't be built inside an update notice";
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
    if (!ClientThreadMark::IsOnCurrentThread()) {
        Destroy(backend);
        return;
    }

    // The teardown would wait for this very thread, or for one that waits for what a client holds here. Kept instead,
    // it would keep the loops and the driver's delivery for an interceptor that may never come; while no thread can be
    // had for it, this waits. No handler is called once this has returned.
    backend->Dispatcher().LetGoOfHandlers();
    oxa::RunDetachedEventually([backend, companion]() mutable {
        Destroy(backend);
        companion.reset();
        return 0u;
    });
}

} // namespace zorv
