/*
 * Stands in for the host's thread pool: a registry that knows one class, is its own factory, and
 * makes pools that run tasks on real threads. `Init` must come before `AddTask`, which queues the
 * task and sees to a thread within the limit. Kept threads loop in `Work` until the pool goes,
 * while fresh ones take a single task in `WorkOnce`. Both lower `m_unfinished` only after the task
 * has run and been let go, which is what `WaitForAll` and the destructor rely on.
 */
#include "sim/host/thread_pool.h"

#include "sim/host/lent_thread.h"

#include <oxa/system/handle.h>
#include <oxa/system/thread_pool.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {
namespace {

class ThreadPool : public CountedObject<oxa::IThreadPool> {
public:
    ThreadPool(Countdown& failure, bool useFreshThreads) : m_failure(failure), m_useFreshThreads(useFreshThreads) {}

    ~ThreadPool() override {
        std::unique_lock guard(m_lock);
        if (m_unfinished != 0)
            Misuse("a thread pool was released before its tasks had ended");
        // Set under the lock, so a thread about to wait in `NextTask` cannot miss it. The lock is
        // released before joining, since the threads need it to wake.
        m_ending = true;
        m_work.notify_all();
        guard.unlock();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    ResultCode OXA_CALL Init(const oxa::ThreadPoolParameters& parameters, oxa::IThreadPoolCallback* callback) override {
        if (m_failure.Strikes())
            return result::InsufficientResources;
        // Caps the threads, not the tasks: those beyond it wait in the queue.
        m_threadLimit = parameters.limits[1];
        // Kept as a plain pointer, and kept threads call `Leave` only when the pool goes, so the
        // callback must live as long as the pool.
        m_callback = callback;
        return result::Ok;
    }

    ResultCode OXA_CALL AddTask(oxa::IRunnable* task, uint32_t flags) override {
        if (!m_callback || flags != 0)
            Misuse("a task was added to a pool before Init, or with flags");
        // Comes before any change, so a refused task is neither queued nor counted.
        if (m_failure.Strikes())
            return result::InsufficientResources;
        const std::lock_guard guard(m_lock);
        m_tasks.emplace_back(task);
        ++m_unfinished;
        // `m_unfinished` already includes this task. With a limit of 2, two tasks at once start
        // two threads, and a third waits until one of them is done.
        if (m_useFreshThreads)
            StartFreshThreads();
        else if (m_unfinished > m_threads.size() && m_threads.size() < m_threadLimit)
            m_threads.emplace_back([this] { Work(); });
        m_work.notify_one();
        return result::Ok;
    }

    ResultCode OXA_CALL WaitForAll() override {
        std::unique_lock guard(m_lock);
        m_idle.wait(guard, [&] { return m_unfinished == 0; });
        return result::Ok;
    }

    void OXA_CALL Reserved4() override { ReservedSlot(); }
    void OXA_CALL Reserved5() override { ReservedSlot(); }
    void OXA_CALL Reserved7() override { ReservedSlot(); }
    void OXA_CALL Reserved8() override { ReservedSlot(); }
    void OXA_CALL Reserved9() override { ReservedSlot(); }
    void OXA_CALL Reserved10() override { ReservedSlot(); }

private:
    void Work() {
        // Called once for the thread, not for each task; its answer goes back to `Leave` at the
        // end.
        const bool entered = m_callback->Enter();
        while (oxa::objptr_t<oxa::IRunnable> task = NextTask()) {
            Run(task);
            const std::lock_guard guard(m_lock);
            if (--m_unfinished == 0)
                m_idle.notify_all();
        }
        m_callback->Leave(entered);
    }

    static void Run(oxa::objptr_t<oxa::IRunnable>& task) {
        // The reference is dropped inside the checks, so a destructor that runs here must leave
        // the thread as it was too.
        RunLent([&] {
            task->Run();
            task.reset();
        });
    }

    /// One thread for each task that waits, as far as the limit allows. Under the lock.
    void StartFreshThreads() {
        // Threads that were started but have taken no task yet are set against the queue, so no
        // task gets two. With a limit of 2 and three tasks added before any thread gets going, two
        // threads start and the third task stays without one.
        for (; m_freshThreadsToCome < m_tasks.size() && m_livingThreads < m_threadLimit; ++m_freshThreadsToCome) {
            ++m_livingThreads;
            m_freshThreads.Start([this] { WorkOnce(); });
        }
    }

    void WorkOnce() {
        const bool entered = m_callback->Enter();
        std::unique_lock guard(m_lock);
        // Needs no check for an empty queue: `m_freshThreadsToCome` never exceeds the number of
        // queued tasks, and this thread is one of those counted.
        oxa::objptr_t<oxa::IRunnable> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        --m_freshThreadsToCome;
        guard.unlock();
        Run(task);
        m_callback->Leave(entered);

        guard.lock();
        // Gives up its place first; at the limit, the next line could otherwise start no successor
        // for a waiting task.
        --m_livingThreads;
        StartFreshThreads();
        // Comes last, because at zero the pool may be released as soon as the lock is free.
        if (--m_unfinished == 0)
            m_idle.notify_all();
    }

    /// Null when the pool ends.
    oxa::objptr_t<oxa::IRunnable> NextTask() {
        std::unique_lock guard(m_lock);
        m_work.wait(guard, [&] { return m_ending || !m_tasks.empty(); });
        // Tasks go before the end: a thread leaves only when the queue is empty.
        if (m_tasks.empty())
            return nullptr;
        oxa::objptr_t<oxa::IRunnable> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        return task;
    }

    // The countdown of the `ThreadPools` that made the pool, shared by all its pools, so that
    // object must outlive them.
    Countdown& m_failure;
    oxa::IThreadPoolCallback* m_callback = nullptr;
    uint32_t m_threadLimit = 0;
    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<oxa::objptr_t<oxa::IRunnable>> m_tasks;
    uint32_t m_unfinished = 0;
    bool m_ending = false;
    std::vector<std::thread> m_threads;
    const bool m_useFreshThreads;
    size_t m_freshThreadsToCome = 0;
    uint32_t m_livingThreads = 0;
    // Declared last and so destroyed first: it joins threads that may still be letting go of
    // `m_lock`.
    FreshThreads m_freshThreads;
};

} // namespace

ResultCode OXA_CALL ThreadPools::GetObjectFactory(oxa::ClassId classId, oxa::IObjectFactory** factory) {
    if (classId != 0x1b494082)
        return result::NotImplemented;
    if (failure.Strikes())
        return result::InsufficientResources;
    // The registry is the factory as well, so it answers with another interface of itself.
    return QueryInterface(oxa::IObjectFactory::Id, reinterpret_cast<void**>(factory));
}

ResultCode OXA_CALL ThreadPools::CreateInstance(oxa::IServiceLocator* /*locator*/, oxa::InterfaceId id, void** object) {
    // The pool takes the thread mode of this moment and keeps it. If it lacks the interface `id`,
    // it goes with the temporary reference.
    return failure.Strikes() ? result::InsufficientResources
                             : Make<ThreadPool>(failure, m_useFreshThreads)->QueryInterface(id, object);
}

} // namespace sim
