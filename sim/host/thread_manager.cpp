#include "sim/host/thread_manager.h"

#include <oxa/system/native_thread.h>

#include <list>
#include <mutex>

namespace sim {

class ThreadManager::Provider : public CountedObject<oxa::IThreadProvider, oxa::IWaitable> {
public:
    Provider(ThreadManager& manager, uint32_t limit) : m_manager(manager), m_limit(limit) {}

    ~Provider() override {
        if (m_running != 0)
            Misuse("a thread provider was released while its threads run");
    }

    ResultCode OXA_CALL AcquireThread(oxa::IRunnable* runnable) override {
        const std::lock_guard guard(m_lock);
        if (m_manager.failure.Strikes() || m_running == m_limit)
            return result::InsufficientResources;
        ++m_running;
        ++m_manager.m_runningThreads;
        runnable->AddRef();
        if (oxa::Failed(m_threads.emplace_back().Start([this, runnable] { return Run(*runnable); })))
            Misuse("a thread cannot be started");
        return result::Ok;
    }

    ResultCode OXA_CALL Wait() override {
        const std::lock_guard guard(m_lock);
        for (oxa::NativeThread& thread : m_threads) {
            if (thread.Id() == GetCurrentThreadId())
                Misuse("a thread waits for itself");
            thread.Join();
        }
        return result::Ok;
    }

private:
    uint32_t Run(oxa::IRunnable& runnable) {
        try {
            runnable.Run();
        } catch (...) {
            Misuse("an exception has left a runnable");
        }
        runnable.Release();
        --m_manager.m_runningThreads;
        --m_running;
        return 0;
    }

    ThreadManager& m_manager;
    const uint32_t m_limit;
    std::atomic<uint32_t> m_running = 0;
    std::mutex m_lock;
    std::list<oxa::NativeThread> m_threads;
};

ResultCode OXA_CALL ThreadManager::CreateThreadProvider(uint32_t threadCount, uint32_t /*flags*/,
                                                        oxa::IThreadProvider** provider) {
    *provider = failure.Strikes() ? nullptr : Make<Provider>(*this, threadCount).detach();
    return *provider ? result::Ok : result::InsufficientResources;
}

} // namespace sim
