#include "interception/async_message_loop.h"

#include "driver_client/logger_requests.h"
#include "driver_client/state_requests.h"
#include "interception/loop_thread_mark.h"
#include "interception/postponed_async_event_task.h"
#include "interception/thread_token.h"
#include "utils/bsod.h"
#include "utils/host_thread.h"

#include <oxa/system/handle.h>
#include <oxa/system/waitable.h>
#include <oxa/util/scope_exit.h>

namespace zorv {
namespace {

/// The driver signals it before it closes its channels.
constexpr const wchar_t* DisconnectEventName = L"Global\\093807EA-2260-4B60-89CC-E65607E21AE8";

} // namespace

AsyncMessageLoop::AsyncMessageLoop(oxa::IServiceLocator* locator, IAsyncEventSink& sink,
                                   std::shared_ptr<IServiceIdMap> dynamicHook)
    : ServiceUser(locator), m_sink(sink), m_dynamicHook(std::move(dynamicHook)),
      m_channel(std::make_shared<LoggerChannel>(locator)), m_batch(std::make_shared<LoggerBatchBuffer>()),
      m_asyncMessageThreads(locator) {
    ThrowIfError(oxa::CreateManualEvent(m_stopEvent), "Can't create the logger loop's stop event");
    ThrowIfError(m_asyncMessageThreads->AddTask(&m_asyncMessageLoopTask, 0),
                 "ThreadPool::AddTask(&m_asyncMessageLoopTask) failed.");
}

void AsyncMessageLoop::Shutdown() noexcept {
    m_stopping = true;
    oxa::SignalEvent(m_stopEvent.Get());
    if (const HRESULT hr = QRT_Logger_Done(Context()); FAILED(hr))
        ZORV_TRACE(Error) << "QRT_Logger_Done failed. res = " << std::hex << hr;
    if (const ResultCode code = m_asyncMessageThreads->WaitForAll(); Failed(code))
        ZORV_TRACE(Error) << "m_asyncMessageThreads->WaitForAll failed. res = " << std::hex << code;
    // Postponed events may have ended after the main task.
    SendPendingMarks();
    ZORV_TRACE(Warning) << "AsyncMessageLoop terminated";
}

void AsyncMessageLoop::Run() noexcept {
    const HostThreadScope hostThread;
    const LoopThreadMark loopThread;
    const TokenlessThreadMark tokenless;
    ZORV_TRACE(Warning) << "AsyncMessageLoop started";
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);

    bool opened = true;
    while (!m_stopping && (opened = OpenChannel()))
        ReadChannel();
    // The last event still holds its mark.
    m_event.reset();
    if (!opened)
        return;

    SendPendingMarks();
    QRT_Logger_Done(Context());
    ZORV_TRACE(Warning) << "AsyncMessageLoop stopped";
}

// A release may close the channel while it is being opened: that refusal is the stop, not a failure.
bool AsyncMessageLoop::OpenChannel() noexcept {
    if (const HRESULT hr = QRT_Logger_Init(Context()); FAILED(hr)) {
        if (!m_stopping)
            ZORV_TRACE(Error) << "QRT_Logger_Init() failed, hr = " << hr;
        return false;
    }
    if (const HRESULT hr = QRT_Logger_ChangeState(Context(), true); FAILED(hr)) {
        if (!m_stopping)
            ZORV_TRACE(Error) << "QRT_Logger_ChangeState() failed, hr = " << hr;
        QRT_Logger_Done(Context());
        return false;
    }
    return true;
}

// Returns when the channel is to be opened again, or the loop has ended.
void AsyncMessageLoop::ReadChannel() noexcept {
    while (!m_stopping) {
        const Fetch fetch = FetchBatch();
        if (fetch == Fetch::Ended)
            return;
        // A driver that fails every read at once would otherwise take a processor at the highest priority.
        if (fetch != Fetch::Done && m_pacing.Pause(m_stopEvent.Get()))
            return;
        if (fetch == Fetch::Restart)
            return;
    }
}

AsyncMessageLoop::Fetch AsyncMessageLoop::FetchBatch() noexcept {
    try {
        return ReadBatch();
    } catch (...) {
        if (const auto earlier = m_pacing.Failed(oxa::MapCurrentExceptionQuiet())) {
            oxa::MapCurrentException({Tracer(), ModuleTag, Where::current().function_name()});
            if (*earlier != 0)
                ZORV_TRACE(Error) << "The logger channel could not be read" << UntracedFailures{*earlier};
        }
        return Fetch::Failed;
    }
}

AsyncMessageLoop::Fetch AsyncMessageLoop::ReadBatch() {
    // An event that a client has kept without memory for a copy of its record still reads from the last batch.
    if (m_batch.use_count() != 1)
        m_batch = std::make_shared<LoggerBatchBuffer>();

    m_channel->TakePendingMarks(m_takenMarks);
    uint32_t size = m_batch->size();
    const HRESULT hr = QRT_Logger_GetEx(Context(), 0, qrt::LoggerWaitForever, m_takenMarks.data(),
                                        static_cast<int32_t>(m_takenMarks.size()), m_batch->data(), &size);
    switch (hr) {
    case qrt::LoggerTimeout:
    case qrt::NotFound:
        return Fetch::Done;
    case qrt::LoggerDataLoss:
        ZORV_TRACE(Warning) << "AsyncMessageDispatcher::AsyncMessageLoop: data loss detected";
        m_sink.NotifyDataLoss();
        return Fetch::Done;
    case qrt::LoggerAbandoned:
    case qrt::LoggerAborted:
        OnAborted(hr);
        return Fetch::Ended;
    default:
        if (FAILED(hr)) {
            CloseForRestart(hr);
            return Fetch::Restart;
        }
        m_pacing.Succeeded();
        ProcessAsyncEvents(size);
        return Fetch::Done;
    }
}

// While the reads fail alike, only the first failure and then one a minute are traced.
void AsyncMessageLoop::CloseForRestart(HRESULT failure) noexcept {
    const std::optional<uint32_t> earlier = m_pacing.Failed(failure);
    if (earlier)
        ZORV_TRACE(Error) << "QRT_Logger_GetEx failed, hr = " << std::hex << failure << UntracedFailures{*earlier};
    for (const uint64_t mark : m_takenMarks)
        m_channel->AddAcknowledgement(mark);
    if (const HRESULT hr = QRT_Logger_ChangeState(Context(), false); FAILED(hr) && earlier)
        ZORV_TRACE(Error) << "QRT_Logger_ChangeState failed, hr = " << std::hex << hr;
    QRT_Logger_Done(Context());
    if (earlier)
        ZORV_TRACE(Warning) << "AsyncMessageDispatcher::AsyncMessageLoop will try to restart logger";
}

void AsyncMessageLoop::OnAborted(HRESULT failure) noexcept {
    const bool asked = m_stopping.exchange(true);
    ZORV_TRACE(Warning) << "AsyncMessageDispatcher::AsyncMessageLoop exiting, hr = " << std::hex << failure
                        << " shutdown = " << int{asked};
    if (asked || IsDriverDisconnecting())
        return;
    GenerateBsod(Locator());
}

bool AsyncMessageLoop::IsDriverDisconnecting() const noexcept {
    const oxa::KernelHandle event(OpenEventW(SYNCHRONIZE, FALSE, DisconnectEventName));
    if (!event) {
        ZORV_TRACE(Warning) << "AsyncMessageDispatcher: Where is my diconnectingFromDriverEvent ) ?";
        return false;
    }
    const DWORD state = WaitForSingleObject(event.Get(), 0);
    return state == WAIT_OBJECT_0 || (state == WAIT_FAILED && oxa::LastErrorToResult() == result::Ok);
}

void AsyncMessageLoop::SendPendingMarks() noexcept {
    std::vector<uint64_t> marks;
    m_channel->TakePendingMarks(marks);
    if (!marks.empty())
        QRT_Request2c4(Context(), marks.data(), marks.size());
}

ResultCode AsyncMessageLoop::ProcessAsyncEvents(uint32_t size) noexcept {
    return Boundary([&] {
        if (size == 0)
            throw HResultError(E_INVALIDARG);
        if (size > m_batch->size())
            throw ZorvppException(result::InvalidSize) << "A batch of " << size << " bytes does not fit its buffer.";

        for (oxa::ByteView rest(m_batch->data(), size); !rest.empty();) {
            const auto record = AsyncRecordView::Parse(rest);
            ProcessRecord(record);
            rest = rest.subspan(record.Bytes().size());
        }
    });
}

// A record that fails is acknowledged like any other, and does not cost the rest of its batch.
ResultCode AsyncMessageLoop::ProcessRecord(const AsyncRecordView& record) noexcept {
    return Boundary([&] {
        oxa::ScopeExit refuse([&] { m_channel->AddAcknowledgement(record.Mark()); });
        FetchAsyncEvent(record);
        refuse.Dismiss();

        const oxa::ScopeExit passOn([&] { PassOnEvent(); });
        m_sink.ProcessAsyncEvent(*m_event, m_event->Filter(), &IEventHandler089::OnAsyncEvent);
    });
}

void AsyncMessageLoop::FetchAsyncEvent(const AsyncRecordView& record) {
    if (!m_event)
        m_event = oxa::CreateObject<AsyncEvent>(Locator(), m_channel, static_cast<IAsyncEventPostponer*>(this));
    m_event->SetMessage(record, *m_dynamicHook);
}

// After the handler the event goes on to its postponed call, stays with a client, or waits for the next record.
void AsyncMessageLoop::PassOnEvent() noexcept {
    if (const ResultCode code = m_event->Recycle(); Failed(code))
        ZORV_TRACE(Error) << "AsyncEvent::Recycle RevertToSelf failed: " << std::hex << code;

    // The task of a postponed event holds it too. Nobody can postpone it meanwhile unless a client holds it.
    const bool postponed = m_event->IsPostponed();
    m_event->AddRef();
    const bool kept = m_event->Release() > (postponed ? 2u : 1u);
    if (kept) {
        ZORV_TRACE(Error) << "The client MUSTN'T keep reference to the event object in its handler. "
                             "Use the Postpone method instead.";
    }
    if (!postponed && !kept)
        return;
    // A client's thread may postpone a kept event until the loop has looked here, and not later.
    m_event->EndDelivery(m_batch, kept);
    m_event.reset();
}

ResultCode AsyncMessageLoop::PostponeAsyncEvent(oxa::objptr_t<AsyncEvent> event) noexcept {
    oxa::objptr_t<PostponedAsyncEventTask> task;
    if (Failed(oxa::Construct(Locator(), task, m_sink, std::move(event)))) {
        ZORV_TRACE(Error) << "PostponedAsyncEventTask::Create failed";
        return result::Unspecified;
    }
    const ResultCode code = m_asyncMessageThreads->AddTask(task.get(), 0);
    if (Failed(code))
        ZORV_TRACE(Error) << "ThreadPool::AddTask(postponedAsyncMessageTask) failed res = " << std::hex << code;
    return code;
}

} // namespace zorv
