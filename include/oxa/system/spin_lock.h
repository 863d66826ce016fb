#pragma once

#include <atomic>
#include <cstdint>

namespace oxa {

/// A lock for static data: it needs no set-up, so it is ready before any initialiser has run. Not recursive.
class StaticSpinLock {
public:
    class [[nodiscard]] Guard {
    public:
        explicit Guard(StaticSpinLock& lock) noexcept : m_lock(lock) { m_lock.Acquire(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { m_lock.Release(); }

    private:
        StaticSpinLock& m_lock;
    };

    void Acquire() noexcept;
    void Release() noexcept { m_word = 0; }
    bool IsLocked() const noexcept { return m_word != 0; }

private:
    std::atomic<uint32_t> m_word = 0;
};

} // namespace oxa
