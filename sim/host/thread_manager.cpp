/*
 * Lends threads to the library through providers, each with a limit of its own. `AcquireThread`
 * counts a task at once and passes it to a kept thread in `Serve` or to a fresh one. Both ways end
 * in `RunTask`, which runs it and takes it off the counts. The manager's one lock covers the queue
 * and the counts of all providers, and `m_taskEnded` wakes whoever waits for them.
 */
#include "sim/host/thread_manager.h"

#include <set>

namespace sim {

/// The manager's lock guards its fields.
class ThreadManager::Provider : public CountedObject<oxa::IThreadProvider, oxa::IWaitable> {
public:
    Provider(ThreadManager& manager, uint32_t limit) : m_manager(manager), m_limit(limit) {}

    ~Provider() override {
        const std::lock_guard guard(m_manager.m_lock);
        if (running != 0)
            Misuse("a thread provider was released while its threads run");
    }

    ResultCode OXA_CALL AcquireThread(oxa::IRunnable* runnable) override {
        const std::lock_guard guard(m_manager.m_lock);
        // `running` includes tasks that are still queued, so the limit holds from the acquisition
        // on.
        if (m_manager.failure.Strikes() || running == m_limit)
            return result::InsufficientResources;
        ++running;
        ++m_manager.m_runningThreads;
        // The new thread cannot account for anything before this call returns, since `RunTask`
        // begins by taking the manager's lock.
        if (m_manager.m_useFreshThreads) {
            m_manager.m_freshThreads.Start(
                [this, task = Task{this, runnable}]() mutable { m_manager.RunTask(std::move(task)); });
            return result::Ok;
        }
        // Keeps at least one kept thread for each queued or running task of theirs, so no task
        // waits for another to end. With 2 threads kept, a third task at the same time makes 3 > 2
        // and adds one; after that, up to three need no new thread.
        if (m_manager.m_runningThreads > m_manager.m_threads.size())
            m_manager.m_threads.emplace_back(&ThreadManager::Serve, &m_manager);
        m_manager.m_tasks.push_back({this, runnable});
        m_manager.m_taskAdded.notify_one();
        return result::Ok;
    }

    ResultCode OXA_CALL Wait() override {
        std::unique_lock guard(m_manager.m_lock);
        // The caller's own task counts as running until its `Run` returns, so this wait could
        // never end.
        if (threadIds.contains(GetCurrentThreadId()))
            Misuse("a thread waits for itself");
        m_manager.m_taskEnded.wait(guard, [this] { return running == 0; });
        return result::Ok;
    }

    uint32_t running = 0;
    std::set<DWORD> threadIds;

private:
    ThreadManager& m_manager;
    const uint32_t m_limit;
};

// With nothing running the queue is empty too, so closing drops no task. The threads are joined
// outside the lock because `Serve` needs it to see `m_closing`.
ThreadManager::~ThreadManager() {
    {
        const std::lock_guard guard(m_lock);
        if (m_runningThreads != 0)
            Misuse("the host ends while a thread is lent out");
        m_closing = true;
        m_taskAdded.notify_all();
    }
    for (std::thread& thread : m_threads)
        thread.join();
}

// The output is null on failure.
ResultCode OXA_CALL ThreadManager::CreateThreadProvider(uint32_t threadCount, uint32_t /*flags*/,
                                                        oxa::IThreadProvider** provider) {
    *provider = failure.Strikes() ? nullptr : Make<Provider>(*this, threadCount).detach();
    return *provider ? result::Ok : result::InsufficientResources;
}

uint32_t ThreadManager::RunningThreads() const {
    const std::lock_guard guard(m_lock);
    return m_runningThreads;
}

void ThreadManager::Serve() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_taskAdded.wait(guard, [this] { return m_closing || !m_tasks.empty(); });
        if (m_closing)
            return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // `RunTask` takes the lock itself, and the mutex is not recursive.
        guard.unlock();
        RunTask(std::move(task));
        guard.lock();
    }
}

void ThreadManager::RunTask(Task task) {
    auto& [provider, runnable] = task;
    std::unique_lock guard(m_lock);
    provider->threadIds.insert(GetCurrentThreadId());
    guard.unlock();

    // The exception is caught inside, before it can skip the checks of `RunLent`. Letting go of
    // the runnable belongs to the lent time too: its destructor may run here, and must be done
    // before `Wait` returns.
    RunLent([&] {
        try {
            runnable->Run();
        } catch (...) {
            Misuse("an exception has left a runnable");
        }
        runnable.reset();
    });

    guard.lock();
    // From the last decrement on, a waiter may release the provider as soon as the lock is free,
    // so nothing touches it afterwards. All are notified, because waiters of different providers
    // share the condition.
    provider->threadIds.erase(GetCurrentThreadId());
    --provider->running;
    --m_runningThreads;
    m_taskEnded.notify_all();
}

} // namespace sim
