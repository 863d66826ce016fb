#pragma once

#include <oxa/rtl/result.h>
#include <oxa/system/handle.h>

#include <functional>
#include <new>

namespace oxa {

/// The work of a thread; it returns the thread's exit code.
using ThreadTask = std::function<uint32_t()>;

/// One dedicated thread. The holder does not stop it: the owner tells the task to return and then joins.
class NativeThread {
public:
    NativeThread() noexcept = default;
    /// Waits for a thread that still runs.
    ~NativeThread();

    /// The task is destroyed on its thread, or at once when the start fails. An exception that leaves it ends only
    /// the thread, with the exception's result code. A holder that has a thread gives `result::InvalidState`.
    ResultCode Start(ThreadTask task) noexcept;
    /// The handle stays open.
    ResultCode Join() noexcept;
    ResultCode Close() noexcept;

    bool IsJoinable() const noexcept { return m_handle.IsValid(); }
    /// 0 when there is no thread.
    uint32_t Id() const noexcept { return m_id; }
    HANDLE Handle() const noexcept { return m_handle.Get(); }

private:
    unsigned m_id = 0;
    KernelHandle m_handle;
};

/// Runs `task` on a thread that nobody joins: for work that must not wait on the thread that hands it over, such as
/// the teardown of what a callback's own thread belongs to. Until the task has returned, the module counts as in use
/// (`ModuleLockCount`), and the thread holds a reference to the module, which it gives up only as it ends, so the code
/// it runs stays loaded. The task is destroyed on that thread, or at once when the start fails.
ResultCode RunDetached(ThreadTask task) noexcept;

namespace detail {

/// Calls `tryStart(task)` until it succeeds, with a pause after each failure that grows to a second.
void RetryUntilStarted(ResultCode (*tryStart)(const void* task) noexcept, const void* task) noexcept;

} // namespace detail

/// `RunDetached` for work that must be done and cannot be done on the calling thread: while no thread can be started,
/// or no memory had for the task, it tries again after a pause that grows to a second. Each try takes a copy of `task`,
/// so nothing is allocated before the first: a destructor may call it with a lambda whose captures are pointers and
/// counted references, which copy without throwing.
template <class Task>
void RunDetachedEventually(const Task& task) noexcept {
    detail::RetryUntilStarted(
        [](const void* task) noexcept -> ResultCode {
            try {
                return RunDetached(ThreadTask(*static_cast<const Task*>(task)));
            } catch (const std::bad_alloc&) {
                return result::OutOfMemory;
            }
        },
        &task);
}

} // namespace oxa
