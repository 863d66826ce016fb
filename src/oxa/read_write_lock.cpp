/*
 * Implements a read-write lock whose m_state is 0 when free, the number of readers when positive,
 * or HeldByWriter. Callers that cannot enter are counted in a queue and wait on its semaphore.
 * Unlock hands the lock over through AdmitWaiters, which changes the state on behalf of the
 * waiters before they wake. State and counters change under m_guard, except in Init, which must
 * finish before the lock is used.
 */
#include <oxa/system/read_write_lock.h>

#include <oxa/system/waitable.h>

namespace oxa {

ResultCode ReadWriteLock::Init() noexcept {
    m_state = 0;
    m_ownerThreadId = NoOwner;
    for (Queue* queue : {&m_readers, &m_writers}) {
        *queue = {};
        queue->semaphore.Reset(CreateSemaphoreW(nullptr, 0, INT32_MAX, nullptr));
        if (!queue->semaphore) {
            // The error is read before Close, whose calls could overwrite it.
            const ResultCode code = Win32FailureToResult(GetLastError());
            Close();
            return code;
        }
    }
    return result::Ok;
}

bool ReadWriteLock::Close() noexcept {
    m_readers.semaphore.Reset();
    m_writers.semaphore.Reset();
    return m_state != 0;
}

ResultCode ReadWriteLock::LockShared() noexcept {
    return BeginLockShared() ? Wait(m_readers) : result::Ok;
}

ResultCode ReadWriteLock::LockExclusive() noexcept {
    const ResultCode code = BeginLockExclusive() ? Wait(m_writers) : result::Ok;
    if (Succeeded(code))
        m_ownerThreadId = GetCurrentThreadId();
    return code;
}

void ReadWriteLock::Unlock() noexcept {
    WakeUp wakeUp;
    {
        const CriticalSection::Guard guard(m_guard);
        // A positive state means that a reader is leaving; otherwise the writer is.
        if (m_state > 0) {
            --m_state;
        } else {
            m_state = 0;
            m_ownerThreadId = NoOwner;
        }
        wakeUp = AdmitWaiters();
    }
    // Sent after the guard is released, so that woken threads do not run straight into it.
    wakeUp.Send();
}

// Both return whether the caller has been queued and must wait.

bool ReadWriteLock::BeginLockShared() noexcept {
    const CriticalSection::Guard guard(m_guard);
    // Waiting writers hold back new readers, or a steady flow of readers could keep them out
    // forever. A thread must therefore not ask for a second shared lock while it holds one: a
    // writer queued in between would block both.
    const bool mustWait = m_state == HeldByWriter || m_writers.waiting > 0;
    ++(mustWait ? m_readers.waiting : m_state);
    return mustWait;
}

bool ReadWriteLock::BeginLockExclusive() noexcept {
    const CriticalSection::Guard guard(m_guard);
    const bool mustWait = m_state != 0;
    if (mustWait)
        ++m_writers.waiting;
    else
        m_state = HeldByWriter;
    return mustWait;
}

// The counters decide who holds the lock; the semaphore only wakes. A waiter whose wait fails may have been admitted
// meanwhile: it then takes the lock, and the wake-up that it leaves behind sends a later waiter round once more.
ResultCode ReadWriteLock::Wait(Queue& queue) noexcept {
    for (;;) {
        const ResultCode code = WaitInfinite(queue.semaphore.Get());
        WakeUp wakeUp;
        {
            const CriticalSection::Guard guard(m_guard);
            if (queue.admitted > 0) {
                --queue.admitted;
                return result::Ok;
            }
            if (Succeeded(code))
                continue;
            --queue.waiting;
            // If this was the last waiting writer, the readers queued behind it can now enter.
            wakeUp = AdmitWaiters();
        }
        wakeUp.Send();
        return code;
    }
}

ReadWriteLock::WakeUp ReadWriteLock::AdmitWaiters() noexcept {
    if (m_state == 0 && m_writers.waiting > 0) {
        m_state = HeldByWriter;
        --m_writers.waiting;
        ++m_writers.admitted;
        return {m_writers.semaphore.Get(), 1};
    }
    // Also reached while readers hold the lock, after a waiting writer has given up.
    if (m_state != HeldByWriter && m_writers.waiting == 0) {
        // All waiting readers enter together: with three waiting on a free lock, m_state and
        // admitted both rise by 3. A count of zero makes Send do nothing.
        const int32_t count = std::exchange(m_readers.waiting, 0);
        m_state += count;
        m_readers.admitted += count;
        return {m_readers.semaphore.Get(), count};
    }
    return {};
}

void ReadWriteLock::WakeUp::Send() const noexcept {
    if (count > 0)
        ReleaseSemaphoreBy(semaphore, count);
}

} // namespace oxa
