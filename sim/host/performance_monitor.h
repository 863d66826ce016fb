#pragma once

#include "sim/host/host_object.h"

#include <zorv/performance_monitor.h>

#include <mutex>
#include <vector>

namespace sim {

/// Keeps the handler times that it is given. A host need not have one: whoever wants it publishes it.
class PerformanceMonitor : public ScopedObject<zorv::performance_monitor::IPerformanceMonitor> {
public:
    struct HandlerTime {
        uint32_t appId;
        uint64_t nanoseconds;
    };

    ResultCode OXA_CALL BeginOperation(zorv::IEvent089* event,
                                       zorv::performance_monitor::IOperationContext** context) override;
    ResultCode OXA_CALL EndOperation() override;
    void OXA_CALL Reserved3() override { ReservedSlot(); }
    void OXA_CALL Reserved5() override { ReservedSlot(); }

    std::vector<HandlerTime> Times() const;

    std::atomic<uint32_t> begun = 0;
    std::atomic<uint32_t> ended = 0;

private:
    class Operation;

    mutable std::mutex m_lock;
    std::vector<HandlerTime> m_times;
};

} // namespace sim
