#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace sim {

/// Picks the Nth call from now, on whichever thread or on one, for a stand-in to fail.
class Countdown {
public:
    /// 1 is the next call; 0 is none.
    void Arm(uint32_t nth) { Arm(nth, {}); }
    /// Counts only the calls made on the calling thread, so that other threads cannot take the picked place.
    void ArmOnThisThread(uint32_t nth) { Arm(nth, std::this_thread::get_id()); }

    /// Counts one call and tells whether it is the one.
    bool Strikes() {
        if (const std::thread::id thread = m_thread;
            thread != std::thread::id() && thread != std::this_thread::get_id())
            return false;
        uint32_t left = m_left;
        while (left != 0 && !m_left.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 1)
            m_struck = true;
        return left == 1;
    }

    bool HasStruck() const { return m_struck; }

    /// Counts no more calls, after `Arm` with 1 or more, and tells whether the picked one has come. Unlike `Arm(0)`
    /// followed by `HasStruck`, no call on another thread can strike in between.
    bool Disarm() { return m_left.exchange(0) == 0; }

private:
    void Arm(uint32_t nth, std::thread::id thread) {
        m_left = 0;
        m_thread = thread;
        m_struck = false;
        m_left = nth;
    }

    std::atomic<uint32_t> m_left = 0;
    std::atomic<std::thread::id> m_thread;
    std::atomic<bool> m_struck = false;
};

} // namespace sim
