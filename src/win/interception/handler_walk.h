#pragma once

#include "interception/handler_caller.h"
#include "interception/service_id_map.h"
#include "interception/sync_event.h"

namespace zorv {

/// Takes a blocking message through the handlers of its filters, sends its verdict and makes the calls after it.
///
/// It keeps nothing of a message, so any number of threads may walk at once. The dispatcher owns it; a client's thread
/// that resumes a deferred walk shares it for that long, and so needs nothing of the dispatcher.
class HandlerWalk final : public IWalkContinuation, private ServiceUser {
public:
    /// `monitor` may be null.
    HandlerWalk(oxa::IServiceLocator* locator, std::shared_ptr<HandlerCaller> caller,
                performance_monitor::IPerformanceMonitor* monitor, std::shared_ptr<IServiceIdMap> serviceIds);

    /// `filters` stands for the last records of the message, or for all. `event` is reused while nobody else holds it.
    /// Also when it throws, the verdict has been sent once and the thread has been reverted.
    void DispatchFilterRange(SyncEventBackend& backend, oxa::objptr_t<SyncEvent>& event, std::span<FilterInfo> filters);

    void ResumeWalk(SyncEventBackend& backend, std::span<FilterInfo> filters) override;
    bool IsLetGo(const CompoundFilterId& id, const void* identity) noexcept override;

private:
    struct Pass;

    void CallHandlers(Pass& pass);
    bool CallHandler(Pass& pass, uint32_t position);
    uint32_t CloseEntry(Pass& pass, uint32_t position);
    void ApplyVerdict(Pass& pass) noexcept;
    void CallHandlersAfterVerdict(Pass& pass);
    void TimedCall(Pass& pass, const FilterInfo& filter, HandlerOperation operation,
                   HandlerTimingRing EventLife::*ring);
    void PrepareEvent(Pass& pass, uint32_t position);
    uint32_t ServiceIdOf(const FunctionID& function) const;

    const std::shared_ptr<HandlerCaller> m_caller;
    const oxa::objptr_t<performance_monitor::IPerformanceMonitor> m_performanceMonitor;
    const std::shared_ptr<IServiceIdMap> m_dynamicHook;
};

} // namespace zorv
