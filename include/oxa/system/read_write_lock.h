#pragma once

#include <oxa/rtl/exception.h>
#include <oxa/system/critical_section.h>
#include <oxa/system/handle.h>

namespace oxa {

/// A reader/writer lock that prefers writers: a waiting writer keeps new readers out. It is therefore not recursive,
/// not even for readers. A lock that nobody contends for is taken without a kernel call.
class ReadWriteLock {
public:
    /// Call it before the first use.
    ResultCode Init() noexcept;
    /// Returns whether the lock was still held.
    bool Close() noexcept;

    /// A failure leaves the lock as if the caller had never asked.
    ResultCode LockShared() noexcept;
    ResultCode LockExclusive() noexcept;
    /// For readers and writers alike; it cannot fail.
    void Unlock() noexcept;

private:
    static constexpr int32_t HeldByWriter = -1;
    static constexpr DWORD NoOwner = 0xffffffff;

    struct Queue {
        KernelHandle semaphore;
        int32_t waiting = 0;
        int32_t admitted = 0; ///< already counted in the state, but not yet awake
    };

    struct WakeUp {
        HANDLE semaphore = nullptr;
        int32_t count = 0;
        void Send() const noexcept;
    };

    bool BeginLockShared() noexcept;
    bool BeginLockExclusive() noexcept;
    ResultCode Wait(Queue& queue) noexcept;
    WakeUp AdmitWaiters() noexcept;

    CriticalSection m_guard;
    Queue m_readers;
    Queue m_writers;
    int32_t m_state = 0;             ///< the number of readers, or `HeldByWriter`
    DWORD m_ownerThreadId = NoOwner; ///< for a debugger only
};

/// Holds a `ReadWriteLock` for a scope. Throws `CheckResultFailedException` when it cannot be taken.
template <ResultCode (ReadWriteLock::*Lock)() noexcept>
class [[nodiscard]] ReadWriteGuard {
public:
    explicit ReadWriteGuard(ReadWriteLock& lock, std::source_location where = std::source_location::current())
        : m_lock(lock) {
        CheckResult((m_lock.*Lock)(), where);
    }
    ReadWriteGuard(const ReadWriteGuard&) = delete;
    ReadWriteGuard& operator=(const ReadWriteGuard&) = delete;
    ~ReadWriteGuard() { m_lock.Unlock(); }

private:
    ReadWriteLock& m_lock;
};

using SharedGuard = ReadWriteGuard<&ReadWriteLock::LockShared>;
using ExclusiveGuard = ReadWriteGuard<&ReadWriteLock::LockExclusive>;

} // namespace oxa
