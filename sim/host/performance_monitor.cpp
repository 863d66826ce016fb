/*
 * Records what the library reports about its operations. `BeginOperation` hands out a context,
 * through which handler times reach the monitor's one list, and `EndOperation` only counts. The
 * list has a lock and the two counters are atomic, so reports may come from several threads.
 */
#include "sim/host/performance_monitor.h"

namespace sim {

using zorv::performance_monitor::IOperationContext;

// Refers to the monitor without owning it, so the monitor must outlive each context.
class PerformanceMonitor::Operation : public CountedObject<IOperationContext> {
public:
    explicit Operation(PerformanceMonitor& monitor) : m_monitor(monitor) {}

    ResultCode OXA_CALL AddHandlerTime(uint32_t appId, uint32_t reserved, uint64_t nanoseconds) override {
        if (reserved != 0)
            Misuse("a handler time came with a reserved value");
        const std::lock_guard guard(m_monitor.m_lock);
        m_monitor.m_times.push_back({appId, nanoseconds});
        return result::Ok;
    }

private:
    PerformanceMonitor& m_monitor;
};

ResultCode OXA_CALL PerformanceMonitor::BeginOperation(zorv::IEvent089* event, IOperationContext** context) {
    if (!event)
        Misuse("an operation was begun without its event");
    *context = Make<Operation>(*this).detach();
    ++begun;
    return result::Ok;
}

// Gets no context, so it cannot tell which operation ends; only the totals `begun` and `ended` can
// be compared.
ResultCode OXA_CALL PerformanceMonitor::EndOperation() {
    ++ended;
    return result::Ok;
}

// Returns a copy, which later reports do not change.
std::vector<PerformanceMonitor::HandlerTime> PerformanceMonitor::Times() const {
    const std::lock_guard guard(m_lock);
    return m_times;
}

} // namespace sim
