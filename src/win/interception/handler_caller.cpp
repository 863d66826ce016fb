#include "interception/handler_caller.h"

#include "interception/thread_token.h"

#include <oxa/system/performance_counter.h>
#include <oxa/util/scope_exit.h>

namespace zorv {

template <class Call>
ResultCode HandlerCaller::Guarded(const FilterInfo& filter, Call call, Where where) noexcept {
    // By the filter, not by the handler and application: the next application registered may take a released one's
    // id and the same handler, and a walk that copied the released one's filter must not call it.
    const bool locked = m_handlerUsage.TryLockFilter(filter.identity, filter.id);
    if (!locked) {
        ZORV_TRACE(Warning) << "Can't lock client's handler";
        return result::NotLocked;
    }
    const HandlerCallMark inside(m_handlerUsage, filter.identity);
    HandlerTokenScope token;
    const oxa::ScopeExit unlock([&] {
        if (!token.Restore())
            ZORV_TRACE(Error) << "SetThreadToken failed after a client's handler. res = " << std::hex << GetLastError();
        m_handlerUsage.UnlockHandler(filter.identity, filter.id.appId);
    });

    const auto address = reinterpret_cast<uintptr_t>(filter.handler.get());
    try {
        return filter.handler ? call(*filter.handler) : result::Ok;
    } catch (const oxa::SystemException& exception) {
        ZORV_TRACE(Error) << "Aggregator::CallDispatcher(): exception in handler 0x" << std::hex << address << ": "
                          << exception << " app id = " << filter.id.appId << " filter id = " << filter.id.filterId;
    } catch (...) {
        ZORV_TRACE(Error) << "Aggregator::CallDispatcher(): Unknown exception in handler 0x" << std::hex << address
                          << " app id = " << filter.id.appId << " filter id = " << filter.id.filterId;
        oxa::MapCurrentException({Tracer(), ModuleTag, where.function_name()});
    }
    return result::Ok;
}

ResultCode HandlerCaller::CallDispatcher(const FilterInfo& filter, IEvent089& event, HandlerOperation operation,
                                         performance_monitor::IOperationContext* timing) noexcept {
    return Guarded(filter, [&](IEventHandler089& handler) {
        const uint64_t start = timing ? oxa::ReadPerformanceCounter() : 0;
        const ResultCode code = (handler.*operation)(&event, filter.id.filterId);
        if (timing)
            timing->AddHandlerTime(filter.id.appId, 0, oxa::CountsToNanoseconds(oxa::ReadPerformanceCounter() - start));
        return code;
    });
}

ResultCode HandlerCaller::CallOnDataLoss(const FilterInfo& filter) noexcept {
    return Guarded(filter, [](IEventHandler089& handler) { return handler.OnDataLoss(); });
}

} // namespace zorv
