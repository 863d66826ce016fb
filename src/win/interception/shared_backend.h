#pragma once

#include "interception/interceptor_impl.h"

namespace zorv {

/// One share of the process's interceptor back end. The first share builds it and the last destroys it.
///
/// There are never two back ends, not even one that starts while another ends: they would read the same port.
///
/// The back end's teardown waits for its own threads, yet the last share can go on one of them: a handler may release
/// its interceptor, or hold the last reference to an object that has one. On any thread on which the library calls a
/// client (`ClientThreadMark`) the teardown may wait for that thread, or for one that waits for what the client holds;
/// there a thread that nobody joins destroys the back end, once the call that gave the share back has returned, and the
/// handlers are let go of before that call returns.
///
/// The handlers stay reachable for an application's release until the teardown has let go of them all, which it does
/// first; it frees the back end only once no such release is inside it.
class SharedBackend {
public:
    /// Waits while another thread builds or destroys the back end. Throws `result::InvalidState` instead on a thread
    /// that calls clients, and whatever the construction throws.
    explicit SharedBackend(oxa::IServiceLocator* locator);
    SharedBackend(const SharedBackend&) = delete;
    SharedBackend& operator=(const SharedBackend&) = delete;
    ~SharedBackend() { GiveBack({}); }

    /// `companion` is released after the back end, when this was its last share, and else at once. Afterwards the
    /// share is gone.
    void GiveBack(oxa::objptr_t<oxa::IObject> companion) noexcept;

    InterceptorImpl* operator->() const noexcept { return m_backend; }

    /// For an application that goes: once this has returned, no call starts for its handlers, also while another
    /// thread builds or tears down the back end. It waits for no call in progress and for no teardown, so any thread
    /// may call it, also a loop thread inside a handler.
    static void ForgetApplication(uint32_t appId) noexcept;

private:
    InterceptorImpl* m_backend;
};

} // namespace zorv
