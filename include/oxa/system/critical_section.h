/*
 * Wraps a Windows critical section that lives as long as its object, with a guard that ties one
 * lock and its unlock to a scope.
 */
#pragma once

#include <windows.h>

namespace oxa {

/// A lock that its owning thread may take again.
class CriticalSection {
public:
    class [[nodiscard]] Guard {
    public:
        explicit Guard(CriticalSection& section) noexcept : m_section(section) { m_section.Lock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { m_section.Unlock(); }

    private:
        CriticalSection& m_section;
    };

    CriticalSection() noexcept { InitializeCriticalSection(&m_section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    // No thread may hold or await the lock by now.
    ~CriticalSection() { DeleteCriticalSection(&m_section); }

    void Lock() noexcept { EnterCriticalSection(&m_section); }
    // Each `Lock` needs its own `Unlock`, on the same thread.
    void Unlock() noexcept { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

} // namespace oxa
