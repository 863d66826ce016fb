#include "interception/handler_walk.h"

#include <oxa/util/scope_exit.h>

namespace zorv {

struct HandlerWalk::Pass {
    /// The indication index of `filters[position]`.
    uint32_t IndexOf(uint32_t position) const noexcept {
        return backend.Message().FilterCount() - filters.size() + position;
    }

    SyncEventBackend& backend;
    oxa::objptr_t<SyncEvent>& event;
    std::span<FilterInfo> filters;
    std::span<FilterInfo> deferred = {};
    uint32_t lastVerdictIndex = 0;
    bool begun = false;
    bool postponed = false;
    bool tokenMissed = false;
    oxa::objptr_t<performance_monitor::IOperationContext> timing = {};
};

HandlerWalk::HandlerWalk(oxa::IServiceLocator* locator, std::shared_ptr<HandlerCaller> caller,
                         performance_monitor::IPerformanceMonitor* monitor, std::shared_ptr<IServiceIdMap> serviceIds)
    : ServiceUser(locator), m_caller(std::move(caller)), m_performanceMonitor(monitor),
      m_dynamicHook(std::move(serviceIds)) {}

void HandlerWalk::DispatchFilterRange(SyncEventBackend& backend, oxa::objptr_t<SyncEvent>& event,
                                      std::span<FilterInfo> filters) {
    Pass pass{backend, event, filters};
    {
        // The verdict may give the thread the originator's token for the calls after it. The thread then gets back the
        // token that it had: none on a loop thread, its own on a client's thread that resumes the walk.
        HandlerTokenScope token;
        const oxa::ScopeExit finish([&] {
            backend.RevertToSelf(token, pass.tokenMissed);
            if (m_performanceMonitor)
                Boundary([&] { m_performanceMonitor->EndOperation(); });
        });
        {
            const oxa::ScopeExit answer([&] { ApplyVerdict(pass); });
            CallHandlers(pass);
        }
        if (pass.postponed)
            CallHandlersAfterVerdict(pass);
    }
    // A Reply may have come while the deferring handler's call ran, before there was anything to resume.
    if (!pass.deferred.empty())
        backend.RunDeferredHandlers();
}

void HandlerWalk::ResumeWalk(SyncEventBackend& backend, std::span<FilterInfo> filters) {
    oxa::objptr_t<SyncEvent> event;
    DispatchFilterRange(backend, event, filters);
}

void HandlerWalk::CallHandlers(Pass& pass) {
    for (uint32_t position = 0; position < pass.filters.size(); ++position) {
        const FilterInfo& filter = pass.filters[position];
        if (!filter.handler)
            ZORV_TRACE(Event) << "Skip handler. appId = " << filter.id.appId << " filter id = " << filter.id.filterId;
        else if (!CallHandler(pass, position))
            break;
    }
}

/// Returns whether the walk goes on.
bool HandlerWalk::CallHandler(Pass& pass, uint32_t position) {
    const FilterInfo& filter = pass.filters[position];
    PrepareEvent(pass, position);
    if (!std::exchange(pass.begun, true) && m_performanceMonitor)
        Boundary([&] { m_performanceMonitor->BeginOperation(pass.event.get(), pass.timing.put()); });
    {
        const auto guard = pass.backend.Lock();
        pass.backend.Reply().SelectEntriesBelow(pass.IndexOf(position));
    }
    TimedCall(pass, filter, &IEventHandler089::OnSyncEvent, &EventLife::handlers);

    bool allowed = false;
    bool denied = false;
    {
        const auto guard = pass.backend.Lock();
        pass.event->EndCall();
        denied = pass.backend.State().denyRecorded;
        // Also a handler that ends the walk by deferring has postponed the event for the calls after the verdict.
        pass.postponed |= !denied && pass.event->GetMarks().postponed;
        if (pass.event->GetMarks().deferHandlers) {
            pass.deferred = pass.filters.subspan(position + 1);
            return false;
        }
        allowed = CloseEntry(pass, position) & ReplyVerdictFlags::Allow;
    }

    // Outside the lock, since this may be a handler's last reference.
    if (allowed || denied) {
        for (FilterInfo& later : pass.filters.subspan(position)) {
            if (denied || later.id.appId == filter.id.appId)
                later.handler.reset();
        }
    }
    return !denied;
}

/// Makes the filter's entry the current one and returns its flags. The caller holds the back end's lock.
uint32_t HandlerWalk::CloseEntry(Pass& pass, uint32_t position) {
    const uint32_t index = pass.IndexOf(position);
    VerdictReply& reply = pass.backend.Reply();
    if (!reply.IsCurrentIndex(index)) {
        reply.SelectEntry(index);
        const CompoundFilterId& id = pass.filters[position].id;
        ZORV_TRACE(Warning) << "Clients handler didn't setup any verdict. app id = " << id.appId
                            << " filter id = " << id.filterId;
        TraceEventLife(pass.backend);
    }
    const uint32_t flags = reply.GetEntryFlags(index);
    if (flags != 0)
        pass.lastVerdictIndex = index;
    return flags;
}

void HandlerWalk::ApplyVerdict(Pass& pass) noexcept {
    // In one hold of the lock: another thread's reply is either in this verdict or finds its outcome.
    const auto guard = pass.backend.Lock();
    SyncEventBackendState& state = pass.backend.State();
    // A client's thread may postpone a kept event until the verdict, and not later.
    pass.postponed |= std::exchange(state.postponedAfterCall, false);
    pass.backend.Reply().SetCurrentIndex(pass.lastVerdictIndex);
    pass.backend.ApplyVerdict(pass.tokenMissed);
    state.walking = false;
    Boundary([&] { pass.backend.SetDeferredFilters(pass.deferred); });
}

void HandlerWalk::CallHandlersAfterVerdict(Pass& pass) {
    for (uint32_t position = 0; position < pass.filters.size(); ++position) {
        if (const FilterInfo& filter = pass.filters[position]; filter.handler) {
            PrepareEvent(pass, position);
            // This walk reads no marks any more: a Postpone now is for a walk that a Reply may still resume.
            pass.event->EndCall();
            TimedCall(pass, filter, &IEventHandler089::OnSyncEventAfterVerdict, &EventLife::postponedHandlers);
        }
    }
}

void HandlerWalk::TimedCall(Pass& pass, const FilterInfo& filter, HandlerOperation operation,
                            HandlerTimingRing EventLife::*ring) {
    {
        const auto guard = pass.backend.Lock();
        (pass.backend.Life().*ring).Begin(filter);
    }
    m_caller->CallDispatcher(filter, *pass.event, operation, pass.timing.get());
    const auto guard = pass.backend.Lock();
    (pass.backend.Life().*ring).End(Tracer());
}

bool HandlerWalk::IsLetGo(const CompoundFilterId& id, const void* identity) noexcept {
    return m_caller->Usage().IsLetGo(identity, id);
}

void HandlerWalk::PrepareEvent(Pass& pass, uint32_t position) {
    const uint32_t serviceId = ServiceIdOf(pass.backend.Message().Function());
    if (!pass.event || !IsOnlyHolder(pass.event))
        pass.event = oxa::CreateObject<SyncEvent>(Locator());
    const FilterInfo& filter = pass.filters[position];
    pass.event->Bind(&pass.backend, pass.IndexOf(position), serviceId, filter.id, filter.identity);
}

uint32_t HandlerWalk::ServiceIdOf(const FunctionID& function) const {
    if (!function.IsDynamicHook())
        return 0;
    uint32_t serviceId = 0;
    if (Succeeded(m_dynamicHook->getServiceIdByFunctionMi(function.minor, serviceId)))
        return serviceId;
    ZORV_TRACE(Error) << "getServiceIdByFunctionMi failed. m_FunctionMi = " << function.minor;
    return 0;
}

} // namespace zorv
