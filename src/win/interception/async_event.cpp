#include "interception/async_event.h"

#include "driver_client/state_requests.h"

#include <oxa/system/waitable.h>

namespace zorv {

AsyncEvent::AsyncEvent(oxa::IServiceLocator* locator, std::shared_ptr<LoggerChannel> channel,
                       IAsyncEventPostponer* postponer)
    : VerdictlessEvent(locator), m_channel(std::move(channel)), m_postponer(postponer),
      m_names(locator, UserFileNameCache::Unterminated::AnswerAsStored), m_recordCopy(HostAllocator()) {}

void AsyncEvent::SetMessage(const AsyncRecordView& record, IServiceIdMap& dynamicHook) {
    m_names.Clear();
    m_tokenHolders.Clear();
    m_identity = nullptr;
    m_userPtrContext = nullptr;
    m_userObjectContext.reset();

    const oxa::ByteView appIdBytes = record.FindParameter(param_id::ApplicationId).value_or(oxa::ByteView());
    const auto appId = oxa::ReadAt<uint32_t>(appIdBytes);
    if (!appId || appIdBytes.size() != sizeof m_appId)
        throw oxa::SystemException(result::Unexpected);
    m_appId = *appId;
    m_record = record;
    m_current.store(&m_record, std::memory_order_relaxed);

    const AsyncEventRecord& head = record.Head();
    const FunctionID& function = head.m_Function;
    ZORV_TRACE(Event) << "New async message: hook id = " << std::hex << function.hookId << " major = " << function.major
                      << " minor = " << function.minor << " m_DrvMark = " << head.m_DrvMark << " size = " << head.m_Size
                      << " param count = " << head.m_ParamCount;
    Acknowledge();
    m_mark = record.Mark();

    m_serviceId = 0;
    if (function.IsDynamicHook() && Failed(dynamicHook.getServiceIdByFunctionMi(function.minor, m_serviceId)))
        ZORV_TRACE(Error) << "m_dynamicHook.getServiceIdByFunctionMi failed. m_FunctionMi = " << function.minor;
}

void AsyncEvent::EndDelivery(const std::shared_ptr<const LoggerBatchBuffer>& batch, bool kept) noexcept {
    const oxa::CriticalSection::Guard guard(m_copyLock);
    if (m_postponed) {
        if (m_deliveryEnded)
            oxa::SignalEvent(m_deliveryEnded.Get());
        return;
    }
    if (!kept)
        return;
    m_passedOn = true;
    try {
        CopyRecord();
    } catch (...) {
        m_batch = batch;
    }
}

void AsyncEvent::AwaitEndOfDelivery() const noexcept {
    oxa::WaitInfinite(m_deliveryEnded.Get());
}

ResultCode AsyncEvent::Recycle() noexcept {
    // What a handler has left the thread has gone with its call; what the event has given it outside one goes here. A
    // client's own thread that impersonates through this event still holds its token.
    if (!m_tokenHolders.RevertCaller())
        return oxa::Win32FailureToResult(GetLastError());
    return result::Ok;
}

ResultCode OXA_CALL AsyncEvent::GetInfo(EventInfo& info) const {
    return Boundary([&] {
        const AsyncEventRecord& head = Head();
        info = {.sequenceNo = SequenceNo(),
                .functionId = WithServiceId(head.m_Function),
                .filterId = head.m_FilterId,
                .filterFlags = head.m_FilterFlags,
                .filterWord = head.m_FilterWord,
                .processId = head.m_ProcessId,
                .threadId = head.m_ThreadId};
    });
}

ResultCode OXA_CALL AsyncEvent::GetFunctionId(FunctionID& functionId) const {
    return Boundary([&] { functionId = WithServiceId(Head().m_Function); });
}

ResultCode OXA_CALL AsyncEvent::GetParam(uint32_t id, const void*& value, uint32_t& size) const {
    return Boundary([&] {
        oxa::ByteView found;
        const ResultCode code = m_names.GetParameter(Record().Parameters(), id, found);
        return AnswerParameter(Failed(code) ? result::NotFound : code, found, value, size);
    });
}

ResultCode OXA_CALL AsyncEvent::GetProcessingType(ProcessingType::ProcessingType& type) const {
    return Boundary([&] {
        type =
            static_cast<ProcessingType::ProcessingType>(Head().m_FilterFlags & EventFilterRecord::ProcessingTypeFlag);
    });
}

ResultCode OXA_CALL AsyncEvent::Postpone(bool impersonate) {
    return Boundary([&] {
        const oxa::CriticalSection::Guard guard(m_copyLock);
        if (m_postponed)
            return result::AlreadyDone;
        // Nothing would deliver the event again.
        if (m_passedOn)
            return result::InvalidState;
        // The postponed call would not reach the event's handler through its filter. The event names both, whichever
        // thread asks and whatever call that thread is in; the loop is there until the event's delivery has ended.
        if (m_postponer && m_postponer->IsLetGo(Filter(), m_identity))
            return result::InvalidState;
        if (impersonate && m_mark == 0)
            return result::NotSupported;
        CopyRecord();
        // The postponed call is in the pool before the answer, so that a Postpone that succeeds is delivered.
        if (m_postponer) {
            if (!m_deliveryEnded)
                ThrowIfError(oxa::CreateManualEvent(m_deliveryEnded),
                             "Can't create the event that a postponed call waits for");
            if (const ResultCode code = m_postponer->PostponeAsyncEvent(oxa::objptr_t<AsyncEvent>(this));
                Failed(code)) {
                ZORV_TRACE(Warning) << "PostponeAsyncEvent failed !";
                return code;
            }
        }
        m_impersonationRequested = impersonate;
        // The driver keeps the originator's token only as long as the mark is out.
        if (!impersonate)
            Acknowledge();
        m_postponed = true;
        return result::Ok;
    });
}

ResultCode OXA_CALL AsyncEvent::ImpersonateImmediately() {
    if (!m_channel)
        return result::NotSupported;
    TokenGrant grant(m_tokenHolders);
    {
        // The driver is asked only with a mark that is still out: a Postpone that gives it back waits for the answer.
        const oxa::CriticalSection::Guard guard(m_copyLock);
        if (m_mark == 0)
            return result::NotSupported;
        if (const HRESULT hr = QRT_Request2c3(m_channel->Context(), m_mark); FAILED(hr))
            return oxa::HResultToResult(hr);
    }
    if (const TokenGrant::Outcome outcome = grant.Record(); outcome != TokenGrant::Outcome::Recorded) {
        ZORV_TRACE(Error) << "The token that QRT_Request2c3" << UnrecordedTokenText(outcome);
        return result::Unspecified;
    }
    return result::Ok;
}

ResultCode OXA_CALL AsyncEvent::IsImpersonating(bool& impersonating) const {
    return m_tokenHolders.AnswerCaller(impersonating);
}

ResultCode OXA_CALL AsyncEvent::RevertImpersonation() {
    if (m_tokenHolders.HeldByCaller())
        return m_tokenHolders.RevertCaller() ? result::Ok : result::Unspecified;
    // Another thread's token is that thread's to revert.
    return m_tokenHolders.HeldByOther() ? result::Ok : result::Unexpected;
}

ResultCode OXA_CALL AsyncEvent::SetUserPtrContext(void* context) {
    m_userPtrContext = context;
    return result::Ok;
}

ResultCode OXA_CALL AsyncEvent::GetUserPtrContext(void*& context) {
    context = m_userPtrContext;
    return result::Ok;
}

ResultCode OXA_CALL AsyncEvent::SetUserObjectContext(oxa::IObject* context) {
    m_userObjectContext = context;
    return result::Ok;
}

ResultCode OXA_CALL AsyncEvent::GetUserObjectContext(oxa::IObject*& context) {
    context = oxa::objptr_t(m_userObjectContext).detach();
    return result::Ok;
}

const AsyncEventRecord& AsyncEvent::Head() const {
    const AsyncRecordView& record = Record();
    if (record.Bytes().empty())
        throw oxa::SystemException(result::Unexpected);
    return record.Head();
}

void AsyncEvent::CopyRecord() {
    if (m_current.load(std::memory_order_relaxed) == &m_copiedRecord)
        return;
    m_recordCopy.assign(m_record.Bytes());
    m_copiedRecord = AsyncRecordView::Parse(m_recordCopy);
    m_current.store(&m_copiedRecord, std::memory_order_release);
    m_batch.reset();
}

void AsyncEvent::Acknowledge() noexcept {
    const uint64_t mark = std::exchange(m_mark, 0);
    if (m_channel)
        m_channel->AddAcknowledgement(mark);
}

} // namespace zorv
