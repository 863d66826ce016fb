#pragma once

#include "interception/interceptor_impl.h"

namespace zorv {

/// One share of the process's interceptor back end. The first share builds it and the last destroys it.
///
/// There are never two back ends, not even one that starts while another ends: they would read the same port.
///
/// The back end's own threads cannot destroy it, yet the last share can end up with one: it may hold the last reference
/// to a handler, or to the name mapper, that has an interceptor. The back end then runs on for the next share.
class SharedBackend {
public:
    /// Waits while another thread builds or destroys the back end. Throws `result::InvalidState` if that other thread
    /// is waiting for this one, and whatever the construction throws.
    explicit SharedBackend(oxa::IServiceLocator* locator);
    SharedBackend(const SharedBackend&) = delete;
    SharedBackend& operator=(const SharedBackend&) = delete;
    ~SharedBackend();

    InterceptorImpl* operator->() const noexcept { return m_backend; }

private:
    InterceptorImpl* m_backend;
};

} // namespace zorv
