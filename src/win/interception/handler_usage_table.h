#pragma once

#include "utils/thread_scopes.h"

#include <oxa/rtl/vector.h>
#include <oxa/system/critical_section.h>

namespace zorv {

/// Counts, for each handler identity, its filters and its calls in progress, so that removing its last filter can wait
/// for those calls. Any thread may use it.
class HandlerUsageTable {
public:
    void AddRegistration(const void* identity);
    void ReleaseRegistration(const void* identity) noexcept;

    /// The filters that hold the identity's handler.
    uint32_t Registrations(const void* identity) noexcept;

    /// Counts a call. It is refused for an identity that has no filter left.
    [[nodiscard]] bool TryLockHandler(const void* identity) noexcept;
    void UnlockHandler(const void* identity) noexcept;

    /// Whether the calling thread is inside a call of the identity's handler, by a `HandlerCallMark`.
    bool IsCalledOnCurrentThread(const void* identity) const noexcept;
    /// Whether the handler of the calling thread's innermost call has lost its last filter meanwhile, so that no later
    /// call reaches it: nothing that it asks for in the call is served by one.
    static bool IsCurrentCallLetGo() noexcept;
    /// Waits while the identity has no filter but is still being called. A call that the calling thread is in ends
    /// only after the wait, and so does not count.
    void WaitUntilIdle(const void* identity) noexcept;

private:
    struct HandlerUsage {
        const void* identity = nullptr;
        uint32_t useCount = 0;
        uint32_t registrationCount = 0;
    };

    HandlerUsage* Find(const void* identity) noexcept;
    void Decrement(const void* identity, uint32_t HandlerUsage::*count) noexcept;
    bool IsDraining(const void* identity, uint32_t ownCalls) noexcept;
    uint32_t CallsOnCurrentThread(const void* identity) const noexcept;

    oxa::CriticalSection m_lock;
    oxa::types::vector_t<HandlerUsage> m_entries;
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
