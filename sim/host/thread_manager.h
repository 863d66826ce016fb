#pragma once

#include "sim/countdown.h"
#include "sim/host/host_object.h"
#include "sim/host/lent_thread.h"

#include <oxa/system/thread_manager.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

/// Lends real threads. A provider that is released before it was waited for, or that is waited for by one of its own
/// threads, ends the program, and so does a task that gives its thread back otherwise than it got it (`RunLent`).
///
/// A thread that comes back is kept for the next provider, unless the manager uses fresh threads.
class ThreadManager : public ScopedObject<oxa::IThreadManager> {
public:
    ~ThreadManager();

    ResultCode OXA_CALL CreateThreadProvider(uint32_t threadCount, uint32_t flags,
                                             oxa::IThreadProvider** provider) override;

    /// Threads that were acquired and whose `Run` has not returned.
    uint32_t RunningThreads() const;

    /// From now on each task runs on a new thread, which ends with it; or, with false, on a kept one again.
    void UseFreshThreads(bool fresh = true) { m_useFreshThreads = fresh; }

    /// Fails one `CreateThreadProvider` or `AcquireThread` with `result::InsufficientResources`.
    Countdown failure;

private:
    class Provider;

    struct Task {
        Provider* provider;
        oxa::objptr_t<oxa::IRunnable> runnable;
    };

    void Serve();
    /// Takes the lock to account for the task's end.
    void RunTask(Task task);

    mutable std::mutex m_lock;
    std::condition_variable m_taskAdded;
    std::condition_variable m_taskEnded;
    std::deque<Task> m_tasks;
    std::vector<std::thread> m_threads;
    uint32_t m_runningThreads = 0;
    bool m_closing = false;
    std::atomic<bool> m_useFreshThreads = false;
    FreshThreads m_freshThreads;
};

} // namespace sim
