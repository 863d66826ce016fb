#include "interception/sync_message_loop.h"

#include "utils/host_thread.h"

#include <oxa/system/waitable.h>
#include <oxa/system/wow64_tools.h>

namespace zorv {
namespace {

constexpr uint32_t ThreadCount = qrt::ReaderCount;
constexpr DWORD PauseMs = 10;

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
    while (!m_stop) {
        const ResultCode code = PrepareBackend(thread) ? FetchMessage(thread) : result::OutOfMemory;
        if (code == result::Ok) {
            m_dispatcher.DispatchSyncMessage(*thread.backend, thread.event);
            Recycle(thread.event);
        } else if (Failed(code)) {
            // Memory that stays short, or a driver that has gone away, fails every attempt at once, for as long as the
            // host keeps its interceptors. A message that could not be taken has been answered, and pauses nothing.
            thread.pacing.Pause(m_stopEvent.Get());
        }
    }
    ZORV_TRACE(Warning) << "message loop thread done";
}

/// False when there is no memory for a new one. Any other failure is thrown.
bool SyncMessageLoop::PrepareBackend(ThreadState& thread) {
    oxa::objptr_t<SyncEventBackend>& backend = thread.backend;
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
        ReportFailure(thread.pacing, result::OutOfMemory,
                      ZorvppException(result::OutOfMemory) << "No memory for a message back end");
        return false;
    }
    if (!m_firstThreadStarted.exchange(true))
        oxa::SignalEvent(m_threadRunningEvent.Get());
    return true;
}

/// 0 when the back end has a message, `result::False` when the loop is stopping.
ResultCode SyncMessageLoop::FetchMessage(ThreadState& thread) noexcept {
    SyncEventBackend& backend = *thread.backend;
    if (!thread.readQueued) {
        void* block = nullptr;
        try {
            block = backend.TakeMessageBlock();
        } catch (...) {
            const ResultCode code = oxa::MapCurrentExceptionQuiet();
            return ReportFailure(thread.pacing, code, ZorvppException(code) << "No memory for a message block");
        }
        if (const HRESULT hr = m_reads.Queue(block); FAILED(hr)) {
            backend.GiveBackMessageBlock(block);
            return ReportFailure(thread.pacing, hr, HResultError(hr));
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
        return ReportFailure(thread.pacing, hr, HResultError(hr));
    thread.pacing.Succeeded();
    return Boundary([&] { backend.SetMessage(message.block, message.longBuffer, message.total); });
}

/// Traces the first failure of a run as it is, and then only now and then, with the failures left out since.
ResultCode SyncMessageLoop::ReportFailure(RetryPacing& pacing, int32_t failure,
                                          ZorvppException&& error) const noexcept {
    const std::optional<uint32_t> unreported = pacing.Failed(failure);
    if (!unreported)
        return error.Code();
    return Report(std::move(error) << UntracedFailures{*unreported});
}

} // namespace zorv
