#pragma once

// An optional service of the host that is told how long handlers take over blocking events.

#include <zorv/event.h>

namespace zorv::performance_monitor {

/// Collects the times of one event.
struct IOperationContext : oxa::IObject {
    /// One handler call that did not throw. `reserved` is 0.
    virtual ResultCode OXA_CALL AddHandlerTime(uint32_t appId, uint32_t reserved, uint64_t nanoseconds) = 0;
};

/// Called on the thread that runs the handlers. Results are ignored.
struct IPerformanceMonitor : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x104bc7be;
    /// The host's own slot; the library never calls it.
    virtual void OXA_CALL Reserved3() = 0;
    /// Before the first handler of an event. Without a context nothing is timed.
    virtual ResultCode OXA_CALL BeginOperation(IEvent089* event, IOperationContext** context) = 0;
    /// The host's own slot; the library never calls it.
    virtual void OXA_CALL Reserved5() = 0;
    /// After every event, also one that reached no handler.
    virtual ResultCode OXA_CALL EndOperation() = 0;
};

} // namespace zorv::performance_monitor
