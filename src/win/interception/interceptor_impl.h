#pragma once

#include "interception/dynamic_hook.h"
#include "interception/message_dispatcher.h"
#include "utils/driver_component.h"

#include <zorv/interception.h>

namespace zorv {

class Filter;

/// The back end of all interceptors of the process. It keeps the driver's filters and the dispatcher's table in
/// step: a filter may raise events before the table knows it.
class InterceptorImpl : public ServiceUser {
public:
    /// Starts the message loops. Throws.
    explicit InterceptorImpl(oxa::IServiceLocator* locator);

    ResultCode SubmitFilter(Filter& filter, const EventHandlerInfo& info) noexcept;
    ResultCode RemoveFilter(const CompoundFilterId& id) noexcept;
    ResultCode RemoveAllFilters(uint32_t appId, const EventHandlerInfo& info) noexcept;
    ResultCode AttachHandlerToFilter(const CompoundFilterId& id, const EventHandlerInfo& info) noexcept;
    ResultCode FilterRequest3fa(const CompoundFilterId& id) const noexcept;
    ResultCode FilterRequest3fb(const CompoundFilterId& id) const noexcept;
    ResultCode SaveFiltersPermanently(uint32_t appId) const noexcept;
    ResultCode DeletePersistentFilters(uint32_t appId) noexcept;
    ResultCode ApplicationRequest403(uint32_t appId, bool flag) const noexcept;
    ResultCode LookupFilterByPersistentIdentifier(uint32_t appId, const oxa::guid_t& id,
                                                  uint32_t& filterId) const noexcept;
    ResultCode DisableOfflineLog(uint32_t appId, IEventEnumerator** events) const noexcept;

    MessageDispatcher& Dispatcher() const noexcept { return *m_dispatcher; }

private:
    QRT_CLIENT_CONTEXT* Context() const noexcept { return ContextOf(*m_connection); }

    void AddFilterToDriver(Filter& filter) const;
    void SubmitDynamicHookFilter(Filter& filter) const;
    ResultCode AttachToDriverFilter(const CompoundFilterId& id, const EventHandlerInfo& info);
    /// Throws `result::InvalidState` when the removal of these filters would wait for the calling thread.
    void RefuseToWaitForCaller(std::span<const CompoundFilterId> ids) const;
    /// Past `RefuseToWaitForCaller`: the removal waits for no call that the calling thread is in. The driver's "not
    /// found" counts as removed when another removal has taken the filter, which the table had when the caller
    /// `listed` it, or has at the start. Returns the identity of the handler that the filter had at the start.
    const void* RemoveCheckedFilter(const CompoundFilterId& id, bool listed) const;
    void RemoveFilterFromDriver(const CompoundFilterId& id) const;
    HRESULT DeleteFromDriver(const CompoundFilterId& id) const noexcept;
    static void ThrowIfDeleteFailed(HRESULT hr, const CompoundFilterId& id, Where where = Where::current());
    void ReleaseHook(const CompoundFilterId& id) const noexcept;

    oxa::objptr_t<IDriverConnection> m_connection;
    std::shared_ptr<DynamicHook> m_dynamicHook;
    oxa::objptr_t<MessageDispatcher> m_dispatcher;
    /// Shared by a submission of a persistent filter from its request to its record, exclusive for a deletion of an
    /// application's persistent filters until it has marked their records: so each submission comes wholly before
    /// the deletion, which takes it, or wholly after it. Never held while waiting for a handler.
    mutable oxa::ReadWriteLock m_persistentOrder;
};

} // namespace zorv
