#pragma once

#include "sim/countdown.h"
#include "sim/host/host_object.h"

#include <oxa/rtl/factory_registry.h>

namespace sim {

/// The host's registry of factories, whose one class is the thread pool.
///
/// A pool starts a thread for a task that finds none idle, and keeps it until the pool goes; or, when it uses fresh
/// threads, starts one for each task, which ends with it. A task that gives its thread back otherwise than it got it
/// (`RunLent`) ends the program, and so does a pool that is released with tasks left.
class ThreadPools : public ScopedObject<oxa::IObjectFactoryRegistry, oxa::IObjectFactory> {
public:
    ResultCode OXA_CALL GetObjectFactory(oxa::ClassId classId, oxa::IObjectFactory** factory) override;
    ResultCode OXA_CALL CreateInstance(oxa::IServiceLocator* locator, oxa::InterfaceId id, void** object) override;
    void OXA_CALL Reserved3() override { ReservedSlot(); }
    void OXA_CALL Reserved4() override { ReservedSlot(); }

    /// Pools created from now on run each task on a new thread; or, with false, on kept ones.
    void UseFreshThreads(bool fresh = true) { m_useFreshThreads = fresh; }

    /// Fails one look-up, creation, `Init` or `AddTask` with `result::InsufficientResources`.
    Countdown failure;

private:
    bool m_useFreshThreads = false;
};

} // namespace sim
