#pragma once

#include "interception/async_message_loop.h"
#include "interception/event_sinks.h"
#include "interception/filter_table.h"
#include "interception/handler_walk.h"
#include "interception/sync_message_loop.h"

#include <oxa/system/read_write_lock.h>

#include <optional>

namespace zorv {

using CompoundFilterIds = oxa::types::vector_t<CompoundFilterId>;

/// The hub between the message loops, which it owns, and the clients' handlers, which it knows by filter.
///
/// Any thread may call it. No handler is called or released under its lock. Failures are thrown. A pair of ids may be
/// registered more than once; its first record then counts.
class MessageDispatcher : public Component<oxa::IObject>, public ISyncMessageSink, public IAsyncEventSink {
public:
    /// Returns with the loops running. `monitor` may be null. The last release waits for the loops'
    /// threads, and so must not come from one that has a `LoopThreadMark`.
    static oxa::objptr_t<MessageDispatcher> Create(oxa::IServiceLocator* locator,
                                                   performance_monitor::IPerformanceMonitor* monitor,
                                                   const std::shared_ptr<IServiceIdMap>& serviceIds);

    MessageDispatcher(oxa::IServiceLocator* locator, performance_monitor::IPerformanceMonitor* monitor,
                      const std::shared_ptr<IServiceIdMap>& serviceIds);
    void FinalRelease() noexcept { Teardown(); }

    /// Stops the loops, once what they have taken in has been handled, and then lets go of the handlers. Afterwards the
    /// filters may still be let go of; the last release only frees. It waits for the loops' threads, so none of them
    /// may call it.
    void Teardown() noexcept;

    /// A failure changes nothing. `info` may be without a handler, here and in `AttachHandler`.
    void RegisterFilter(const EventHandlerInfo& info, const CompoundFilterId& id, bool persistent);
    /// Filters whose handler was detached count too.
    CompoundFilterIds GetFilterIdsByHandler(uint32_t appId, const EventHandlerInfo& info);
    CompoundFilterIds GetPersistentFilterIds(uint32_t appId);
    /// Whether removing these filters would wait for a call that the calling thread is in: one of a handler whose last
    /// filters they are.
    bool WouldWaitForCaller(std::span<const CompoundFilterId> ids);

    // A removal from the driver counts itself from before its request until after it, so that another removal of the
    // same filter, to which the driver answers "not found", can tell a filter that has gone from one it never had.

    /// For a known filter, returns the identity of its handler (null when it has none); only then does `EndRemoval`
    /// count it out.
    std::optional<const void*> BeginRemoval(const CompoundFilterId& id);
    void EndRemoval(const CompoundFilterId& id);
    /// Whether, beside the caller's own removal, another has taken the known filter out of the driver or is doing so.
    bool IsRemovedElsewhere(const CompoundFilterId& id);
    /// After the driver has deleted the application's persistent filters. Needs no memory.
    void MarkPersistentFiltersDeleted(uint32_t appId);

    // Removing a handler's last filter waits for its calls in progress, but for those that the calling thread is in.
    // An unknown filter is passed over.

    void RemoveFilter(const CompoundFilterId& id);
    void RemoveFilters(std::span<const CompoundFilterId> ids);
    /// Those that `MarkPersistentFiltersDeleted` has marked, one at a time, so that it needs no memory: the driver has
    /// already deleted them. Passes each id to `removed`.
    template <class Removed>
    void RemovePersistentFilters(uint32_t appId, const Removed& removed) {
        while (const std::optional<CompoundFilterId> id = TakePersistentFilter(appId))
            removed(*id);
    }

    // These wait for no call. An unknown filter gives `result::NotFound`, and to `AttachHandler` so does one that a
    // deletion has marked.

    ResultCode AttachHandler(const CompoundFilterId& id, const EventHandlerInfo& info);
    ResultCode DetachHandlerFromFilter(const CompoundFilterId& id);
    ResultCode DetachHandler(const EventHandlerInfo& info);
    /// Takes the handler from every filter of the application, one at a time, and needs no memory for it.
    void DetachHandlerOfApplication(uint32_t appId, const EventHandlerInfo& info) noexcept;

    /// Forgets every filter and releases its handler. From then on no handler is called, not even by a walk that has
    /// already copied its filters, a deferred one that a client's thread resumes included; a call in progress ends.
    void LetGoOfHandlers() noexcept;
    /// The same for the filters of one application, which the driver has forgotten.
    void LetGoOfApplication(uint32_t appId) noexcept;

    /// The wait of `RemoveFilter`, for a handler that was detached or whose record another removal took.
    void WaitUntilIdle(const EventHandlerInfo& info) noexcept { m_caller->Usage().WaitUntilIdle(info.identity); }

    ResultCode DispatchSyncMessage(SyncEventBackend& backend, oxa::objptr_t<SyncEvent>& event) noexcept override;
    void ProcessAsyncEvent(AsyncEvent& event, const CompoundFilterId& id, HandlerOperation operation) override;
    void NotifyDataLoss() override;
    bool IsLetGo(const CompoundFilterId& id, const void* identity) noexcept override {
        return m_caller->Usage().IsLetGo(identity, id);
    }

private:
    void CollectDispatchers(const qrt::EventMessage& message, std::span<FilterInfo> slots);
    template <class Predicate>
    CompoundFilterIds FindFilterIds(Predicate matches);
    /// Takes the first marked filter out of the table and waits for its handler's calls, also when a removal of it
    /// has taken its handler.
    std::optional<CompoundFilterId> TakePersistentFilter(uint32_t appId);
    /// Whether a filter that lets go of its handler is forgotten too, or stays without one.
    enum class Forget { Filter, HandlerOnly };
    template <class Predicate>
    void LetGoOf(const Predicate& matches, Forget forget = Forget::Filter) noexcept;
    /// Returns whether there was a filter to let go of.
    template <class Predicate>
    bool LetGoOfOne(const Predicate& matches, Forget forget);

    /// Under `m_filtersInfoLock`.
    [[nodiscard]] oxa::objptr_t<IEventHandler089> TakeHandler(FilterInfo& filter) noexcept;

    oxa::ReadWriteLock m_filtersInfoLock;
    FilterTable m_filtersInfo;
    const std::shared_ptr<HandlerCaller> m_caller;
    std::shared_ptr<HandlerWalk> m_walk;
    std::unique_ptr<AsyncMessageLoop> m_asyncMessageLoop;
    oxa::objptr_t<SyncMessageLoop> m_syncMessageLoop;
};

} // namespace zorv
