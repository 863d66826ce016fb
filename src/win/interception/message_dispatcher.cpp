#include "interception/message_dispatcher.h"

#include <oxa/util/scope_exit.h>

#include <boost/container/small_vector.hpp>

namespace zorv {
namespace {

/// The filters of one message. All but very many lie on the stack.
using DispatcherArray = boost::container::small_vector<FilterInfo, 64>;

} // namespace

oxa::objptr_t<MessageDispatcher> MessageDispatcher::Create(oxa::IServiceLocator* locator,
                                                           performance_monitor::IPerformanceMonitor* monitor,
                                                           const std::shared_ptr<IServiceIdMap>& serviceIds) {
    oxa::objptr_t<MessageDispatcher> dispatcher;
    ThrowIfError(oxa::Construct(locator, dispatcher, monitor, serviceIds));
    ThrowIfError(dispatcher->m_filtersInfoLock.Init(), "Can't create filtersInfoLock");
    dispatcher->m_asyncMessageLoop = std::make_unique<AsyncMessageLoop>(locator, *dispatcher, serviceIds);
    dispatcher->m_syncMessageLoop = SyncMessageLoop::Create(locator, *dispatcher, dispatcher->m_walk);
    return dispatcher;
}

MessageDispatcher::MessageDispatcher(oxa::IServiceLocator* locator, performance_monitor::IPerformanceMonitor* monitor,
                                     const std::shared_ptr<IServiceIdMap>& serviceIds)
    : Component(locator), m_caller(std::make_shared<HandlerCaller>(locator)),
      m_walk(std::make_shared<HandlerWalk>(locator, m_caller, monitor, serviceIds)) {}

void MessageDispatcher::Teardown() noexcept {
    m_asyncMessageLoop.reset();
    if (m_syncMessageLoop)
        m_syncMessageLoop->Shutdown();
    m_walk.reset();
    LetGoOfHandlers();
}

void MessageDispatcher::LetGoOfHandlers() noexcept {
    LetGoOf([](const FilterInfo&) { return true; });
}

void MessageDispatcher::LetGoOfApplication(uint32_t appId) noexcept {
    LetGoOf([&](const FilterInfo& filter) { return filter.id.appId == appId; });
}

template <class Predicate>
void MessageDispatcher::LetGoOf(const Predicate& matches, Forget forget) noexcept {
    // One filter at a time, so that it needs no memory and releases each handler with no lock held.
    for (bool more = true; more;) {
        if (Failed(Boundary([&] { more = LetGoOfOne(matches, forget); })))
            return;
    }
}

template <class Predicate>
bool MessageDispatcher::LetGoOfOne(const Predicate& matches, Forget forget) {
    oxa::objptr_t<IEventHandler089> handler;
    const oxa::ExclusiveGuard guard(m_filtersInfoLock);
    const std::span<FilterInfo> filters = m_filtersInfo.All();
    const auto filter = std::ranges::find_if(filters, [&](const FilterInfo& entry) {
        return (forget == Forget::Filter || entry.handler) && matches(entry);
    });
    if (filter == filters.end())
        return false;
    handler = TakeHandler(*filter);
    if (forget == Forget::Filter)
        m_filtersInfo.Remove(*filter);
    return true;
}

void MessageDispatcher::RegisterFilter(const EventHandlerInfo& info, const CompoundFilterId& id, bool persistent) {
    const oxa::ExclusiveGuard guard(m_filtersInfoLock);
    FilterInfo& filter = m_filtersInfo.Add({id, info.identity, info.handler, persistent});
    oxa::ScopeExit undo([&] { m_filtersInfo.Remove(filter); });
    if (info.handler)
        m_caller->Usage().AddRegistration(info.identity, id);
    undo.Dismiss();
}

template <class Predicate>
CompoundFilterIds MessageDispatcher::FindFilterIds(Predicate matches) {
    CompoundFilterIds ids;
    const oxa::SharedGuard guard(m_filtersInfoLock);
    for (const FilterInfo& filter : m_filtersInfo.All()) {
        if (matches(filter))
            ids.push_back(filter.id);
    }
    return ids;
}

CompoundFilterIds MessageDispatcher::GetFilterIdsByHandler(uint32_t appId, const EventHandlerInfo& info) {
    return FindFilterIds(
        [&](const FilterInfo& filter) { return filter.id.appId == appId && filter.identity == info.identity; });
}

CompoundFilterIds MessageDispatcher::GetPersistentFilterIds(uint32_t appId) {
    return FindFilterIds([&](const FilterInfo& filter) { return filter.id.appId == appId && filter.persistent; });
}

bool MessageDispatcher::WouldWaitForCaller(std::span<const CompoundFilterId> ids) {
    HandlerUsageTable& usage = m_caller->Usage();
    const oxa::SharedGuard guard(m_filtersInfoLock);
    const auto identityOf = [&](const CompoundFilterId& id) -> const void* {
        const FilterInfo* const filter = m_filtersInfo.Find(id);
        return filter && filter->handler ? filter->identity : nullptr;
    };
    for (const CompoundFilterId& id : ids) {
        const void* const identity = identityOf(id);
        if (!identity || !usage.IsCalledOnCurrentThread(identity))
            continue;
        const auto removed = std::ranges::count(ids, identity, identityOf);
        if (usage.Registrations(identity) <= static_cast<uint32_t>(removed))
            return true;
    }
    return false;
}

std::optional<const void*> MessageDispatcher::BeginRemoval(const CompoundFilterId& id) {
    const oxa::ExclusiveGuard guard(m_filtersInfoLock);
    FilterInfo* const filter = m_filtersInfo.Find(id);
    if (!filter)
        return std::nullopt;
    ++filter->removals;
    return filter->handler ? filter->identity : nullptr;
}

void MessageDispatcher::EndRemoval(const CompoundFilterId& id) {
    const oxa::ExclusiveGuard guard(m_filtersInfoLock);
    // A removal that succeeded has taken the record, and its count, with it.
    if (FilterInfo* const filter = m_filtersInfo.Find(id); filter && filter->removals != 0)
        --filter->removals;
}

bool MessageDispatcher::IsRemovedElsewhere(const CompoundFilterId& id) {
    const oxa::SharedGuard guard(m_filtersInfoLock);
    const FilterInfo* const filter = m_filtersInfo.Find(id);
    return !filter || filter->deleted || filter->removals > 1;
}

void MessageDispatcher::MarkPersistentFiltersDeleted(uint32_t appId) {
    const oxa::ExclusiveGuard guard(m_filtersInfoLock);
    for (FilterInfo& filter : m_filtersInfo.All())
        filter.deleted |= filter.id.appId == appId && filter.persistent;
}

void MessageDispatcher::RemoveFilter(const CompoundFilterId& id) {
    FilterInfo removed;
    {
        const oxa::ExclusiveGuard guard(m_filtersInfoLock);
        FilterInfo* const filter = m_filtersInfo.Find(id);
        if (!filter)
            return;
        removed = {id, filter->identity, TakeHandler(*filter), filter->persistent};
        // The deletion that has marked it takes the record, and waits for the identity's calls too: a deletion that
        // did not find it would return while they run.
        if (!filter->deleted)
            m_filtersInfo.Remove(*filter);
    }
    if (removed.handler) {
        m_caller->Usage().WaitUntilIdle(removed.identity);
    } else if (!removed.persistent) {
        ZORV_TRACE(Detail) << "Filter hasn't handler. id = 0x" << std::hex
                           << reinterpret_cast<uintptr_t>(removed.identity);
    }
}

void MessageDispatcher::RemoveFilters(std::span<const CompoundFilterId> ids) {
    for (const CompoundFilterId& id : ids)
        RemoveFilter(id);
}

std::optional<CompoundFilterId> MessageDispatcher::TakePersistentFilter(uint32_t appId) {
    FilterInfo removed;
    {
        const oxa::ExclusiveGuard guard(m_filtersInfoLock);
        const std::span<FilterInfo> filters = m_filtersInfo.All();
        const auto filter = std::ranges::find_if(
            filters, [&](const FilterInfo& info) { return info.id.appId == appId && info.deleted; });
        if (filter == filters.end())
            return std::nullopt;
        removed = {filter->id, filter->identity, TakeHandler(*filter), true};
        m_filtersInfo.Remove(*filter);
    }
    m_caller->Usage().WaitUntilIdle(removed.identity);
    return removed.id;
}

// The next three declare what they take out before the guard, so that it is released after the unlock: a handler's
// destructor may call the dispatcher.

ResultCode MessageDispatcher::AttachHandler(const CompoundFilterId& id, const EventHandlerInfo& info) {
    oxa::objptr_t<IEventHandler089> replaced;
    const oxa::ExclusiveGuard guard(m_filtersInfoLock);
    FilterInfo* const filter = m_filtersInfo.Find(id);
    // A marked one has already gone from the driver.
    if (!filter || filter->deleted)
        return result::NotFound;
    if (info.handler)
        m_caller->Usage().AddRegistration(info.identity, id);
    replaced = TakeHandler(*filter);
    filter->identity = info.identity;
    filter->handler = info.handler;
    return result::Ok;
}

ResultCode MessageDispatcher::DetachHandlerFromFilter(const CompoundFilterId& id) {
    oxa::objptr_t<IEventHandler089> detached;
    const oxa::ExclusiveGuard guard(m_filtersInfoLock);
    FilterInfo* const filter = m_filtersInfo.Find(id);
    if (!filter)
        return result::NotFound;
    detached = TakeHandler(*filter);
    return result::Ok;
}

ResultCode MessageDispatcher::DetachHandler(const EventHandlerInfo& info) {
    oxa::types::vector_t<oxa::objptr_t<IEventHandler089>> detached;
    const oxa::ExclusiveGuard guard(m_filtersInfoLock);
    detached.reserve(m_filtersInfo.All().size());
    for (FilterInfo& filter : m_filtersInfo.All()) {
        if (filter.identity == info.identity)
            detached.push_back(TakeHandler(filter));
    }
    return result::Ok;
}

void MessageDispatcher::DetachHandlerOfApplication(uint32_t appId, const EventHandlerInfo& info) noexcept {
    LetGoOf([&](const FilterInfo& filter) { return filter.id.appId == appId && filter.identity == info.identity; },
            Forget::HandlerOnly);
}

ResultCode MessageDispatcher::DispatchSyncMessage(SyncEventBackend& backend, oxa::objptr_t<SyncEvent>& event) noexcept {
    return Boundary([&] {
        oxa::ScopeExit answerWithoutHandlers(
            [&] { Boundary([&] { m_walk->DispatchFilterRange(backend, event, {}); }); });
        const uint32_t count = backend.Message().FilterCount();
        if (count > DispatcherArray::static_capacity)
            ZORV_TRACE(Warning) << "Insufficient dispatchers capacity. acceptedFiltersNum = " << count;
        DispatcherArray filters(count);
        CollectDispatchers(backend.Message(), {filters.data(), count});
        answerWithoutHandlers.Dismiss();
        m_walk->DispatchFilterRange(backend, event, {filters.data(), count});
    });
}

void MessageDispatcher::CollectDispatchers(const qrt::EventMessage& message, std::span<FilterInfo> slots) {
    const oxa::SharedGuard guard(m_filtersInfoLock);
    auto slot = slots.begin();
    for (qrt::FilterRecordList records = message.FilterRecords(); const auto record = records.Next(); ++slot) {
        // An unknown filter keeps its slot, because a slot's position is that of its entry in the reply.
        slot->id = {record->head.m_AppId, record->head.m_FilterId};
        if (const FilterInfo* const filter = m_filtersInfo.Find(slot->id))
            *slot = *filter;
    }
}

void MessageDispatcher::ProcessAsyncEvent(AsyncEvent& event, const CompoundFilterId& id, HandlerOperation operation) {
    std::optional<FilterInfo> slot;
    if (const oxa::SharedGuard guard(m_filtersInfoLock); const FilterInfo* const filter = m_filtersInfo.Find(id))
        slot = *filter;
    if (slot) {
        const bool postponed = operation == &IEventHandler089::OnPostponedAsyncEvent;
        if (!postponed) {
            event.DeliverTo(slot->identity);
        } else if (slot->identity != event.DeliveredTo()) {
            // The filter has been given another handler since: the call is the postponing handler's, which it holds
            // no more.
            ZORV_TRACE(Warning) << "ProcessAsyncEvent: the filter no longer holds the handler of the event. appId = "
                                << id.appId << " filterId = " << id.filterId;
            return;
        }
        m_caller->CallDispatcher(*slot, event, operation, nullptr);
    } else {
        ZORV_TRACE(Warning) << "ProcessAsyncEvent: dispatchers are empty. appId = " << id.appId
                            << " filterId = " << id.filterId;
    }
}

void MessageDispatcher::NotifyDataLoss() {
    oxa::types::vector_t<FilterInfo> filters;
    {
        const oxa::SharedGuard guard(m_filtersInfoLock);
        filters.append(m_filtersInfo.All());
    }
    for (const FilterInfo& filter : filters)
        m_caller->CallOnDataLoss(filter);
}

oxa::objptr_t<IEventHandler089> MessageDispatcher::TakeHandler(FilterInfo& filter) noexcept {
    if (filter.handler)
        m_caller->Usage().ReleaseRegistration(filter.identity, filter.id);
    return std::move(filter.handler);
}

} // namespace zorv
