#pragma once

#include "utils/thread_scopes.h"

#include <oxa/rtl/vector.h>
#include <oxa/system/critical_section.h>

namespace zorv {

/// Counts, for each handler identity and application, its filters and its calls in progress, so that removing its last
/// filter can wait for those calls. Any thread may use it.
class HandlerUsageTable {
public:
    void AddRegistration(const void* identity, uint32_t appId);
    void ReleaseRegistration(const void* identity, uint32_t appId) noexcept;

    /// The filters that hold the identity's handler, in all applications.
    uint32_t Registrations(const void* identity) noexcept;

    /// Counts a call. It is refused for an identity that has no filter left in the application: one that goes calls
    /// no handler of its filters any more, whatever filters the handler has elsewhere.
    [[nodiscard]] bool TryLockHandler(const void* identity, uint32_t appId) noexcept;
    void UnlockHandler(const void* identity, uint32_t appId) noexcept;

    /// Whether the calling thread is inside a call of the identity's handler, by a `HandlerCallMark`.
    bool IsCalledOnCurrentThread(const void* identity) const noexcept;
    /// Whether the handler of the calling thread's innermost call has lost its last filter meanwhile, so that no later
    /// call reaches it: nothing that it asks for in the call is served by one.
    static bool IsCurrentCallLetGo() noexcept;
    /// Whether the identity has no filter left in the application, so that no later call reaches its handler there.
    bool IsLetGo(const void* identity, uint32_t appId) noexcept;
    /// Waits while the identity has no filter but is still being called. A call that the calling thread is in ends
    /// only after the wait, and so does not count.
    void WaitUntilIdle(const void* identity) noexcept;

private:
    struct HandlerUsage {
        const void* identity = nullptr;
        uint32_t appId = 0;
        uint32_t useCount = 0;
        uint32_t registrationCount = 0;
    };

    HandlerUsage* Find(const void* identity, uint32_t appId) noexcept;
    /// Under `m_lock`: the sum over the identity's applications.
    uint32_t Sum(const void* identity, uint32_t HandlerUsage::*count) const noexcept;
    void Decrement(const void* identity, uint32_t appId, uint32_t HandlerUsage::*count) noexcept;
    bool IsDraining(const void* identity, uint32_t ownCalls) noexcept;
    uint32_t CallsOnCurrentThread(const void* identity) const noexcept;

    oxa::CriticalSection m_lock;
    oxa::types::vector_t<HandlerUsage> m_entries;
};

/// Marks the calling thread, for the scope of a handler's call, as one that is inside it.
class [[nodiscard]] HandlerCallMark : public ThreadScopes<HandlerCallMark>::Link {
public:
    HandlerCallMark(HandlerUsageTable& table, const void* identity, uint32_t appId) noexcept
        : m_table(&table), m_identity(identity), m_appId(appId) {}

private:
    friend class HandlerUsageTable;

    HandlerUsageTable* const m_table;
    const void* const m_identity;
    const uint32_t m_appId;
};

} // namespace zorv
