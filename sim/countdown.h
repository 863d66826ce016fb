#pragma once

#include <atomic>
#include <cstdint>

namespace sim {

/// Picks the Nth call from now, on whichever thread, for a stand-in to fail.
class Countdown {
public:
    /// 1 is the next call; 0 is none.
    void Arm(uint32_t nth) {
        m_struck = false;
        m_left = nth;
    }

    /// Counts one call and tells whether it is the one.
    bool Strikes() {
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
    std::atomic<uint32_t> m_left = 0;
    std::atomic<bool> m_struck = false;
};

} // namespace sim
