#pragma once

#include "interception/filter_info.h"
#include "interception/handler_usage_table.h"
#include "utils/component.h"

#include <zorv/performance_monitor.h>

namespace zorv {

/// The one way into a client's handler. A call is counted, is refused with `result::NotLocked` once the handler has
/// lost the filter that it is made through, and lets no exception out. A filter without a handler gets no call.
class HandlerCaller : public ServiceUser {
public:
    using ServiceUser::ServiceUser;

    HandlerUsageTable& Usage() noexcept { return m_handlerUsage; }

    /// The handler's result, or 0 when it threw. `timing`, which may be null, is told how long the call took.
    ResultCode CallDispatcher(const FilterInfo& filter, IEvent089& event, HandlerOperation operation,
                              performance_monitor::IOperationContext* timing) noexcept;
    ResultCode CallOnDataLoss(const FilterInfo& filter) noexcept;

private:
    template <class Call>
    ResultCode Guarded(const FilterInfo& filter, Call call, Where where = Where::current()) noexcept;

    HandlerUsageTable m_handlerUsage;
};

} // namespace zorv
