#pragma once

#include "interception/async_event.h"
#include "interception/async_message_loop_thread_pool.h"
#include "interception/event_sinks.h"
#include "utils/retry_pacing.h"

#include <oxa/system/handle.h>

namespace zorv {

/// Delivers the events that the driver does not wait for. One task of a private pool reads the logger channel batch by
/// batch and returns the marks of finished events with its next read; each postponed event becomes a task of its own.
///
/// Once the channel cannot be opened, or is closed from outside, the loop has ended for good.
class AsyncMessageLoop : private ServiceUser, private IAsyncEventPostponer {
public:
    /// The loop runs from here on.
    AsyncMessageLoop(oxa::IServiceLocator* locator, IAsyncEventSink& sink, std::shared_ptr<IServiceIdMap> dynamicHook);
    /// Waits for every task, so it must not run on the pool.
    ~AsyncMessageLoop() { Shutdown(); }

private:
    class MainTask final : public oxa::Uncounted<oxa::IRunnable> {
    public:
        explicit MainTask(AsyncMessageLoop& loop) noexcept : m_loop(loop) {}
        void OXA_CALL Run() override { m_loop.Run(); }

    private:
        AsyncMessageLoop& m_loop;
    };

    /// What became of one read of the channel.
    enum class Fetch {
        Done,    ///< read again at once
        Failed,  ///< read again after a pause
        Restart, ///< the channel is closed: open it again after a pause
        Ended,   ///< for good
    };

    void Shutdown() noexcept;

    // The channel.
    void Run() noexcept;
    bool OpenChannel() noexcept;
    void ReadChannel() noexcept;
    Fetch FetchBatch() noexcept;
    Fetch ReadBatch();
    void CloseForRestart(HRESULT failure) noexcept;
    void OnAborted(HRESULT failure) noexcept;
    bool IsDriverDisconnecting() const noexcept;
    void SendPendingMarks() noexcept;

    // The events of a batch.
    ResultCode ProcessAsyncEvents(uint32_t size) noexcept;
    ResultCode ProcessRecord(const AsyncRecordView& record) noexcept;
    void FetchAsyncEvent(const AsyncRecordView& record);
    void PassOnEvent() noexcept;
    /// On the thread that postpones the event.
    ResultCode PostponeAsyncEvent(oxa::objptr_t<AsyncEvent> event) noexcept override;
    bool IsLetGo(const CompoundFilterId& id, const void* identity) noexcept override {
        return m_sink.IsLetGo(id, identity);
    }

    QRT_CLIENT_CONTEXT* Context() const noexcept { return m_channel->Context(); }

    IAsyncEventSink& m_sink;
    const std::shared_ptr<IServiceIdMap> m_dynamicHook;
    const std::shared_ptr<LoggerChannel> m_channel;
    std::atomic<bool> m_stopping = false;
    oxa::KernelHandle m_stopEvent; ///< ends a pause between failed reads

    // The main task's own.
    std::shared_ptr<LoggerBatchBuffer> m_batch;
    std::vector<uint64_t> m_takenMarks;
    oxa::objptr_t<AsyncEvent> m_event; ///< goes from record to record while nobody else holds it
    RetryPacing m_pacing;

    MainTask m_asyncMessageLoopTask{*this};
    AsyncMessageLoopThreadPool m_asyncMessageThreads;
};

} // namespace zorv
