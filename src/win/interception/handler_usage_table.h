#pragma once

#include <oxa/rtl/vector.h>
#include <oxa/system/critical_section.h>

namespace zorv {

/// Counts, for each handler identity, its filters and its calls in progress, so that removing its last filter can wait
/// for those calls. Any thread may use it.
class HandlerUsageTable {
public:
    void AddRegistration(const void* identity);
    void ReleaseRegistration(const void* identity) noexcept;

    /// Counts a call. It is refused for an identity that has no filter left.
    [[nodiscard]] bool TryLockHandler(const void* identity) noexcept;
    void UnlockHandler(const void* identity) noexcept;

    /// Waits while the identity has no filter but is still being called.
    void WaitUntilIdle(const void* identity) noexcept;

private:
    struct HandlerUsage {
        const void* identity = nullptr;
        uint32_t useCount = 0;
        uint32_t registrationCount = 0;
    };

    HandlerUsage* Find(const void* identity) noexcept;
    void Decrement(const void* identity, uint32_t HandlerUsage::*count) noexcept;
    bool IsDraining(const void* identity) noexcept;

    oxa::CriticalSection m_lock;
    oxa::types::vector_t<HandlerUsage> m_entries;
};

} // namespace zorv
