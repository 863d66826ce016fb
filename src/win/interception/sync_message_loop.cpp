#include "interception/sync_message_loop.h"

#include "utils/host_thread.h"

#include <oxa/system/waitable.h>
#include <oxa/system/wow64_tools.h>

namespace zorv {
namespace {

constexpr uint32_t ThreadCount = qrt::ReaderCount;
constexpr DWORD PauseMs = 10;

/// Keeps a thread from spinning while memory is short, or a failure other than a read lasts.
class BackOff {
public:
    void Pause() noexcept {
        m_failures = std::min(m_failures + 1, FirstSlowFailure);
        Sleep(m_failures < FirstSlowFailure ? 0 : PauseMs);
    }
    void Reset() noexcept { m_failures = 0; }

private:
    static constexpr uint32_t FirstSlowFailure = 10;

    uint32_t m_failures = 0;
};

/// Keeps the event object for the next message unless a client holds it.
void Recycle(oxa::objptr_t<SyncEvent>& event) noexcept {
    if (event && IsOnlyHolder(event))
        event->Unbind();
    else
        event.reset();
}

} // namespace

oxa::objptr_t<SyncMessageLoop> SyncMessageLoop::Create(oxa::IServiceLocator* locator, ISyncMessageSink& dispatcher,
                                                       std::weak_ptr<IWalkContinuation> continuation) {
    oxa::objptr_t<SyncMessageLoop> loop;
    ThrowIfError(oxa::Construct(locator, loop, dispatcher, std::move(continuation)));
    loop->Start();
    return loop;
}

SyncMessageLoop::SyncMessageLoop(oxa::IServiceLocator* locator, ISyncMessageSink& dispatcher,
                                 std::weak_ptr<IWalkContinuation> continuation)
    : DriverComponent(locator), m_dispatcher(dispatcher), m_continuation(std::move(continuation)),
      m_bufferAllocator(oxa::QueryInterface<IMessageBufferAllocator>(Connection())),
      m_reads(Context(), *m_bufferAllocator) {}

void SyncMessageLoop::Start() {
    // A port joins a completion port only once, so that of an earlier loop has stayed with the context.
    if (const HRESULT hr = QRT_InitCompletionPort(Context(), ThreadCount); hr != E_NOTIMPL)
        ThrowIfFailed(hr, "Can't initialize QRTAPI completion port");
    ThrowIfError(oxa::CreateManualEvent(m_threadRunningEvent), "syncMessageLoop: Can't create m_threadRunningEvent");
    ThrowIfError(oxa::CreateManualEvent(m_stopEvent), "syncMessageLoop: Can't create the stop event");
    ThrowIfError(oxa::GetService(Locator(), m_threadManager), "get threadManager failed");
    ThrowIfError(m_threadManager->CreateThreadProvider(ThreadCount, 0, m_threadProvider.put()),
                 "CreateThreadProvider failed");
    for (; m_acquiredThreads < ThreadCount; ++m_acquiredThreads)
        ThrowIfError(m_threadProvider->AcquireThread(&m_runnable), "AcquireThread failed.");

    ThrowIfError(oxa::WaitInfinite(m_threadRunningEvent.Get()));
    if (!m_firstThreadStarted)
        throw ZorvppException(m_threadFailure) << "No message loop thread could start";
}

void SyncMessageLoop::Shutdown() noexcept {
    if (!m_threadProvider)
        return;
    ZORV_TRACE(Warning) << "SyncMessageLoop::Shutdown() - exiting";
    m_stop = true;
    oxa::SignalEvent(m_stopEvent.Get());
    QRT_BreakConnection(Context());
    WaitForThreads();
    m_threadProvider.reset();
    m_threadManager.reset();
    m_reads.Withdraw();
}

void SyncMessageLoop::WaitForThreads() noexcept {
    Boundary([&] { ThrowIfError(oxa::QueryInterface<oxa::IWaitable>(m_threadProvider.get())->Wait()); });
    // The threads use this object, also when the host has failed to wait for them.
    while (m_endedThreads != m_acquiredThreads)
        Sleep(PauseMs);
}

void SyncMessageLoop::RunThread() noexcept {
    const HostThreadScope hostThread;
    const LoopThreadMark mark;
    ZORV_TRACE(Warning) << "new message loop thread started";
    if (const ResultCode code = Boundary([&] { MessageLoop(); }); Failed(code))
        m_threadFailure = code;

    // Only `Start` waits for the event, and only while the loop is not stopping.
    const bool stopping = m_stop;
    if (++m_endedThreads == ThreadCount && !stopping)
        oxa::SignalEvent(m_threadRunningEvent.Get());
}

void SyncMessageLoop::MessageLoop() {
    const oxa::Wow64FsRedirectionGuard redirection;
    ThreadState thread;
    BackOff backOff;
    while (!m_stop) {
        if (!PrepareBackend(thread.backend)) {
            backOff.Pause();
            continue;
        }
        backOff.Reset();
        const ResultCode code = FetchMessage(thread);
        if (code == result::Ok) {
            m_dispatcher.DispatchSyncMessage(*thread.backend, thread.event);
            Recycle(thread.event);
        } else if (Failed(code) && thread.pacing.PauseMs() != 0) {
            // A driver that has gone away fails every read at once, for as long as the host keeps its interceptors.
            thread.pacing.Pause(m_stopEvent.Get());
        } else if (Failed(code)) {
            backOff.Pause();
        }
    }
    ZORV_TRACE(Warning) << "message loop thread done";
}

/// False when there is no memory for a new one. Any other failure is thrown.
bool SyncMessageLoop::PrepareBackend(oxa::objptr_t<SyncEventBackend>& backend) {
    if (backend && IsOnlyHolder(backend)) {
        backend->Recycle();
        return true;
    }
    if (backend) {
        ZORV_TRACE(Warning) << "message backend eaten in SyncMessageDispatcher::MessageLoop()";
        backend.reset();
    }

    try {
        backend = new SyncEventBackend(m_bufferAllocator.get(), Connection(), m_continuation, Locator());
    } catch (...) {
        if (oxa::MapCurrentExceptionQuiet() != result::OutOfMemory)
            throw;
        return false;
    }
    if (!m_firstThreadStarted.exchange(true))
        oxa::SignalEvent(m_threadRunningEvent.Get());
    return true;
}

/// 0 when the back end has a message, `result::False` when the loop is stopping.
ResultCode SyncMessageLoop::FetchMessage(ThreadState& thread) noexcept {
    return Boundary([&] {
        SyncEventBackend& backend = *thread.backend;
        if (!thread.readQueued) {
            void* const block = backend.TakeMessageBlock();
            if (const HRESULT hr = m_reads.Queue(block); FAILED(hr)) {
                backend.GiveBackMessageBlock(block);
                return ReportFailedRead(thread.pacing, hr);
            }
        }

        QueuedReads::Fetched message;
        backend.MarkFetchStarted();
        const HRESULT hr = m_reads.Fetch(message);
        backend.MarkFetchEnded();
        thread.readQueued = !message.endedRead;
        if (m_stop) {
            m_reads.Dismiss(message);
            return result::False;
        }
        if (FAILED(hr))
            return ReportFailedRead(thread.pacing, hr);
        thread.pacing.Succeeded();
        backend.SetMessage(message.block, message.longBuffer, message.total);
        return result::Ok;
    });
}

/// Traces the first failure of a run as it is, and then only now and then, with the failures left out since.
ResultCode SyncMessageLoop::ReportFailedRead(RetryPacing& pacing, HRESULT hr, Where where) const noexcept {
    const std::optional<uint32_t> unreported = pacing.Failed(hr);
    if (!unreported)
        return oxa::HResultToResult(hr);
    return Report(HResultError(hr, where) << UntracedFailures{*unreported});
}

} // namespace zorv
