/*
 * Takes a lock by atomic exchange, spinning at first and sleeping 1 ms per try from the 4000th
 * failure on.
 */
#include <oxa/system/spin_lock.h>

#include <windows.h>

namespace oxa {

void StaticSpinLock::Acquire() noexcept {
    constexpr uint32_t SpinCount = 4000;

    for (uint32_t tries = 1; m_word.exchange(1) == 1;) {
        if (tries < SpinCount)
            ++tries;
        else
            Sleep(1);
    }
}

} // namespace oxa
