#pragma once

#include "interception/filter_info.h"
#include "utils/thread_scopes.h"

#include <oxa/rtl/vector.h>
#include <oxa/system/critical_section.h>

namespace zorv {

/// Counts, for each handler identity and application, its filters and its calls in progress, so that removing its last
/// filter can wait for those calls, and knows which filters hold which handler. Any thread may use it.
class HandlerUsageTable {
public:
    /// The filter `id` holds the identity's handler, once more.
    void AddRegistration(const void* identity, const CompoundFilterId& id);
    void ReleaseRegistration(const void* identity, const CompoundFilterId& id) noexcept;

    /// The filters that hold the identity's handler, in all applications.
    uint32_t Registrations(const void* identity) noexcept;

    /// Counts a call. It is refused for an identity that has no filter left in the application: one that goes calls
    /// no handler of its filters any more, whatever filters the handler has elsewhere.
    [[nodiscard]] bool TryLockHandler(const void* identity, uint32_t appId) noexcept;
    /// The same for a call that a `Postpone` has asked for: it is refused once the filter no longer holds the handler,
    /// whatever other filters the handler has.
    [[nodiscard]] bool TryLockFilter(const void* identity, const CompoundFilterId& id) noexcept;
    void UnlockHandler(const void* identity, uint32_t appId) noexcept;

    /// Whether the calling thread is inside a call of the identity's handler, by a `HandlerCallMark`.
    bool IsCalledOnCurrentThread(const void* identity) const noexcept;
    /// Whether the filter no longer holds the identity's handler, so that no call that a `Postpone` asks for reaches it
    /// through the filter. The one judgement of a `Postpone` on both roads.
    bool IsLetGo(const void* identity, const CompoundFilterId& id) noexcept;
    /// Waits while the identity has no filter but is still being called. A call that the calling thread is in ends
    /// only after the wait, and so does not count. On a thread that calls clients it does not wait.
    void WaitUntilIdle(const void* identity) noexcept;

private:
    struct HandlerUsage {
        const void* identity = nullptr;
        uint32_t appId = 0;
        uint32_t useCount = 0;
        uint32_t registrationCount = 0;
    };

    struct FilterHolding {
        const void* identity;
        CompoundFilterId id;
    };
    /// The order of `m_holdings`, by filter and then by identity, so that every call finds its filter's holding fast.
    static bool Precedes(const FilterHolding& left, const FilterHolding& right) noexcept;

    HandlerUsage* Find(const void* identity, uint32_t appId) noexcept;
    FilterHolding* FindHolding(const void* identity, const CompoundFilterId& id) noexcept;
    /// Under `m_lock`: the sum over the identity's applications.
    uint32_t Sum(const void* identity, uint32_t HandlerUsage::*count) const noexcept;
    void Decrement(const void* identity, uint32_t appId, uint32_t HandlerUsage::*count) noexcept;
    bool IsDraining(const void* identity, uint32_t ownCalls) noexcept;
    uint32_t CallsOnCurrentThread(const void* identity) const noexcept;

    oxa::CriticalSection m_lock;
    oxa::types::vector_t<HandlerUsage> m_entries;
    /// One for each registration, in the order of `Precedes`.
    oxa::types::vector_t<FilterHolding> m_holdings;
};

/// Marks the calling thread, for the scope of a handler's call, as one that is inside it.
class [[nodiscard]] HandlerCallMark : public ThreadScopes<HandlerCallMark>::Link {
public:
    HandlerCallMark(HandlerUsageTable& table, const void* identity) noexcept : m_table(&table), m_identity(identity) {}

private:
    friend class HandlerUsageTable;

    HandlerUsageTable* const m_table;
    const void* const m_identity;
};

} // namespace zorv
