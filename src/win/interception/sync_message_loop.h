#pragma once

#include "interception/event_sinks.h"
#include "interception/loop_thread_mark.h"
#include "interception/queued_reads.h"
#include "interception/sync_event.h"
#include "utils/driver_component.h"
#include "utils/retry_pacing.h"

#include <oxa/system/handle.h>
#include <oxa/system/thread_manager.h>

namespace zorv {

/// Takes blocking messages off the port on sixteen threads of the host, and hands each to the dispatcher on the thread
/// that fetched it. A connection has one loop at a time.
class SyncMessageLoop : public DriverComponent<oxa::IObject> {
public:
    /// Returns when a thread is ready for messages. When it throws, no thread is left.
    static oxa::objptr_t<SyncMessageLoop> Create(oxa::IServiceLocator* locator, ISyncMessageSink& dispatcher,
                                                 std::weak_ptr<IWalkContinuation> continuation);

    SyncMessageLoop(oxa::IServiceLocator* locator, ISyncMessageSink& dispatcher,
                    std::weak_ptr<IWalkContinuation> continuation);
    void FinalRelease() noexcept { Shutdown(); }

    /// Waits for the threads, and so for the handlers that they are in. Every message that has been read is answered.
    void Shutdown() noexcept;

private:
    class Runnable : public oxa::Uncounted<oxa::IRunnable> {
    public:
        explicit Runnable(SyncMessageLoop& loop) noexcept : m_loop(loop) {}
        void OXA_CALL Run() override { m_loop.RunThread(); }

    private:
        SyncMessageLoop& m_loop;
    };

    /// What one thread keeps from message to message.
    struct ThreadState {
        oxa::objptr_t<SyncEventBackend> backend;
        oxa::objptr_t<SyncEvent> event;
        bool readQueued = false;
        /// For every failure to get a message, of memory as well as of the driver.
        RetryPacing pacing;
    };

    void Start();
    void WaitForThreads() noexcept;
    void RunThread() noexcept;
    void MessageLoop();
    bool PrepareBackend(ThreadState& thread);
    ResultCode FetchMessage(ThreadState& thread) noexcept;
    /// Counts `failure` in `pacing`, and traces `error` if it is due. Returns its code.
    ResultCode ReportFailure(RetryPacing& pacing, int32_t failure, ZorvppException&& error) const noexcept;

    ISyncMessageSink& m_dispatcher;
    const std::weak_ptr<IWalkContinuation> m_continuation;
    const oxa::objptr_t<IMessageBufferAllocator> m_bufferAllocator;
    QueuedReads m_reads;
    Runnable m_runnable{*this};
    oxa::objptr_t<oxa::IThreadManager> m_threadManager;
    oxa::objptr_t<oxa::IThreadProvider> m_threadProvider;

    /// Signalled when the first thread has a back end, or when the last has failed to make one.
    oxa::KernelHandle m_threadRunningEvent;
    std::atomic<bool> m_firstThreadStarted = false;
    std::atomic<ResultCode> m_threadFailure = result::Unexpected;
    uint32_t m_acquiredThreads = 0;
    std::atomic<uint32_t> m_endedThreads = 0;
    std::atomic<bool> m_stop = false;
    /// Set with `m_stop`; it ends a thread's pause.
    oxa::KernelHandle m_stopEvent;
};

} // namespace zorv
