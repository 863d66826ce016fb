#include "interception/sync_event.h"

#include "interception/handler_usage_table.h"

#include <oxa/system/datetime.h>
#include <oxa/util/scope_exit.h>

namespace zorv {
namespace {

constexpr const char* EventGone = "verdict already applied and event gone";
constexpr const char* ReplyRecorded = "reply already recorded";

} // namespace

oxa::objptr_t<SyncEvent> SyncEvent::Find(IEvent085& event) noexcept {
    void* own = nullptr;
    if (Failed(event.QueryInterface(IOwnSyncEvent::Id, &own)) || !own)
        return {};
    return oxa::objptr_t<SyncEvent>::adopt(static_cast<SyncEvent*>(static_cast<IOwnSyncEvent*>(own)));
}

void SyncEvent::Bind(SyncEventBackend* backend, uint32_t indicationIndex, uint32_t serviceId,
                     const CompoundFilterId& filter, const void* identity) noexcept {
    m_backend = backend;
    m_indicationIndex = indicationIndex;
    m_serviceId = serviceId;
    m_filter = filter;
    m_identity = identity;
    m_marks = {};
}

ResultCode OXA_CALL SyncEvent::GetInfo(EventInfo& info) const {
    return Boundary([&] {
        const qrt::EventMessage& message = m_backend->Message();
        const EventFilterRecord record = message.FilterRecordAt(m_indicationIndex).head;
        info = {.sequenceNo = SequenceNo(),
                .functionId = WithServiceId(message.Function()),
                .filterId = record.m_FilterId,
                .filterFlags = record.m_Flags,
                .filterWord = record.m_Extra,
                .processId = static_cast<uint32_t>(message.Header().m_ProcessId),
                .threadId = static_cast<uint32_t>(message.Header().m_ThreadId)};
    });
}

ResultCode OXA_CALL SyncEvent::GetFunctionId(FunctionID& functionId) const {
    functionId = WithServiceId(m_backend->Message().Function());
    return result::Ok;
}

ResultCode OXA_CALL SyncEvent::GetParam(uint32_t id, const void*& value, uint32_t& size) const {
    return Boundary([&] {
        oxa::ByteView found;
        return AnswerParameter(m_backend->GetEventParameter(m_indicationIndex, id, found), found, value, size);
    });
}

ResultCode OXA_CALL SyncEvent::GetProcessingType(ProcessingType::ProcessingType& type) const {
    const uint32_t flags = m_backend->Message().FilterRecordAt(0).head.m_Flags;
    type = static_cast<ProcessingType::ProcessingType>(flags & EventFilterRecord::ProcessingTypeFlag);
    return result::Ok;
}

const QRTIF_MULEVENT_HDR* OXA_CALL SyncEvent::GetMessageHeader() const {
    return m_backend->GetMessageHeader();
}

ResultCode OXA_CALL SyncEvent::Reply(BasicVerdict::BasicVerdict verdict) {
    return Boundary([&] {
        {
            const auto guard = m_backend->Lock();
            if (m_backend->State().verdictApplied) {
                ZORV_TRACE(Error) << "zorv::SyncEvent::Reply(" << Where::current().line() << ") failed: " << EventGone;
                return result::InvalidState;
            }
            RecordVerdict(verdict, 0, 0);
            m_marks.replyRecorded = true;
            m_backend->State().resumeAsked |= m_backend->State().deferAsked;
            ZORV_TRACE(Event) << "Reply: ";
            TraceVerdict(verdict);
        }
        m_backend->RunDeferredHandlers();
        return result::Ok;
    });
}

ResultCode OXA_CALL SyncEvent::PreReply(BasicVerdict::BasicVerdict verdict, uint32_t timeoutMs) {
    return Boundary([&] {
        ZORV_TRACE(Detail) << "zorv::SyncEvent::PreReply: verdict: " << static_cast<int32_t>(verdict)
                           << ", timeout: " << timeoutMs << " ms";
        const auto guard = m_backend->Lock();
        ThrowIfGone("SyncEvent::PreReply(): ");
        ThrowIfReplied("SyncEvent::PreReply(): ");
        RecordVerdict(verdict, ReplyVerdictFlags::Pend, timeoutMs);
        if (Failed(SendPendingEntry()))
            throw ZorvppException(result::InvalidArgument);
        ZORV_TRACE(Event) << "PreReply: ";
        TraceVerdict(verdict);
    });
}

ResultCode OXA_CALL SyncEvent::Pend(uint32_t timeoutMs) {
    return Boundary([&] {
        ZORV_TRACE(Detail) << "SyncEvent::Pend() timeout: " << timeoutMs << " ms";
        const auto guard = m_backend->Lock();
        if (TraceIfGone("SyncEvent::Pend(): "))
            return result::InvalidState;
        if (m_marks.replyRecorded) {
            ZORV_TRACE(Error) << "SyncEvent::Pend(): " << ReplyRecorded;
            return result::InvalidState;
        }
        m_backend->Reply().PendEntry(m_indicationIndex, timeoutMs);
        m_backend->Life().lastPended = oxa::datetime::Now();
        if (Failed(SendPendingEntry())) {
            ZORV_TRACE(Error) << "SyncEvent::Pend(): ApplyPreVerdict failed";
            return result::InvalidArgument;
        }
        return result::Ok;
    });
}

ResultCode OXA_CALL SyncEvent::Postpone(bool impersonate) {
    return Boundary([&] {
        const auto guard = m_backend->Lock();
        if (TraceIfGone("SyncEvent::Postpone(): "))
            throw ZorvppException(result::InvalidState);
        // The event names its filter and handler, whichever thread asks and whatever call that thread is in.
        if (!m_backend->WillServePostpone(m_filter, m_identity))
            throw ZorvppException(result::InvalidState)
                << "SyncEvent::Postpone(): no walk would make the call after the verdict";
        SyncEventBackendState& state = m_backend->State();
        state.postponedWithImpersonation |= impersonate;
        m_marks.postponed = true;
        // The walk has passed this handler: it learns of the postponement with the verdict.
        state.postponedAfterCall |= m_marks.read;
    });
}

ResultCode OXA_CALL SyncEvent::PreReplyAndDeferHandlers(BasicVerdict::BasicVerdict verdict, uint32_t timeoutMs) {
    if (const ResultCode code = PreReply(verdict, timeoutMs); Failed(code))
        return Report(code);
    return DeferRemainingHandlers();
}

ResultCode OXA_CALL SyncEvent::DeferRemainingHandlers() {
    const auto guard = m_backend->Lock();
    m_marks.deferHandlers = true;
    // Only a walk that is still to read the request stops.
    m_backend->State().deferAsked |= !m_marks.read;
    return result::Ok;
}

ResultCode OXA_CALL SyncEvent::AddReplyTargetVerdict(const TargetVerdict& verdict) {
    return Boundary([&] {
        const auto guard = m_backend->Lock();
        ThrowIfGone("AddReplyTargetVerdict(): ");
        m_marks.targetVerdict = verdict.value != 0;
    });
}

ResultCode OXA_CALL SyncEvent::ResetReplyTargetVerdict(uint32_t type) {
    return Boundary([&] {
        const auto guard = m_backend->Lock();
        if (TraceIfGone("SyncEvent::ResetReplyTargetVerdict(): "))
            throw ZorvppException(result::InvalidState);
        if (type != TargetVerdict::KnownType) {
            ZORV_TRACE(Error) << "SyncEvent::ResetReplyTargetVerdict(): unknown targeted verdicts not supported";
            throw ZorvppException(result::NotSupported);
        }
        m_marks.targetVerdict = false;
    });
}

ResultCode OXA_CALL SyncEvent::ImpersonateImmediately() {
    return Boundary([&] {
        oxa::ScopeExit failure([&] { ZORV_TRACE(Error) << "SyncEvent::Impersonate() failed"; });
        const auto guard = m_backend->Lock();
        if (TraceIfGone("SyncEvent::Impersonate(): "))
            throw ZorvppException(result::InvalidState);
        ThrowIfReplied("SyncEvent::ImpersonateImmediately(): ");

        if (m_backend->Holders().HeldByCaller()) {
            failure.Dismiss();
            return result::False;
        }
        m_backend->Reply().RequestImmediateImpersonation();
        const ResultCode code = m_backend->ApplyPreVerdict();
        m_backend->Reply().ClearImpersonationRequest();
        ThrowIfError(code);
        // The driver has answered, but the thread must really be the originator before a host acts as one.
        if (!m_backend->Holders().HeldByCaller())
            throw ZorvppException(result::Unspecified) << "SyncEvent::ImpersonateImmediately(): no token was given";
        failure.Dismiss();
        return result::Ok;
    });
}

ResultCode OXA_CALL SyncEvent::IsImpersonating(bool& impersonating) const {
    const auto guard = m_backend->Lock();
    return m_backend->Holders().AnswerCaller(impersonating);
}

ResultCode OXA_CALL SyncEvent::RevertImpersonation() {
    return m_backend->RevertImpersonation() ? result::Ok : result::Unspecified;
}

ResultCode OXA_CALL SyncEvent::SetUserPtrContext(void* context) {
    return Boundary([&] { m_backend->UserContexts().SetPointer(m_indicationIndex, context); });
}

ResultCode OXA_CALL SyncEvent::GetUserPtrContext(void*& context) {
    return Boundary([&] { context = m_backend->UserContexts().GetPointer(m_indicationIndex); });
}

ResultCode OXA_CALL SyncEvent::SetUserObjectContext(oxa::IObject* context) {
    return Boundary([&] { m_backend->UserContexts().SetStoredObject(m_indicationIndex, context); });
}

ResultCode OXA_CALL SyncEvent::GetUserObjectContext(oxa::IObject*& context) {
    return Boundary([&] { context = m_backend->UserContexts().GetStoredObject(m_indicationIndex).detach(); });
}

bool SyncEvent::TraceIfGone(const char* operation) const noexcept {
    if (!m_backend->State().verdictApplied)
        return false;
    ZORV_TRACE(Error) << operation << EventGone;
    return true;
}

void SyncEvent::ThrowIfGone(const char* operation, Where where) const {
    if (m_backend->State().verdictApplied)
        throw ZorvppException(result::InvalidState, where) << operation << EventGone;
}

void SyncEvent::ThrowIfReplied(const char* operation, Where where) const {
    if (m_marks.replyRecorded)
        throw ZorvppException(result::InvalidState, where) << operation << ReplyRecorded;
}

void SyncEvent::RecordVerdict(BasicVerdict::BasicVerdict verdict, uint32_t flags, uint32_t value) {
    if (verdict != BasicVerdict::Allow && verdict != BasicVerdict::Deny)
        throw ZorvppException(result::InvalidArgument);
    flags |= verdict == BasicVerdict::Allow ? ReplyVerdictFlags::Allow : ReplyVerdictFlags::Deny;
    if (m_marks.targetVerdict)
        flags |= ReplyVerdictFlags::TargetVerdict;
    m_backend->Reply().SetEntryVerdict(m_indicationIndex, flags, value);
    m_backend->State().denyRecorded = verdict == BasicVerdict::Deny;
}

ResultCode SyncEvent::SendPendingEntry() {
    const ResultCode code = m_backend->ApplyPreVerdict();
    m_backend->Reply().ClearEntryPend(m_indicationIndex);
    return code;
}

void SyncEvent::TraceVerdict(BasicVerdict::BasicVerdict verdict) const {
    const QRTIF_MULEVENT_HDR& header = m_backend->Message().Header();
    ZORV_TRACE(Event) << " event id = " << m_backend->EventId(m_indicationIndex) << std::hex << " event hook id = 0x"
                      << header.m_HookId << " event major code = 0x" << header.m_Major << " event minor code = 0x"
                      << header.m_Minor << " pid = 0x" << header.m_ProcessId << " tid = 0x" << header.m_ThreadId
                      << " PortLocalDrvMark = 0x" << header.m_DrvPortLocalMark
                      << " verdict = " << (verdict == BasicVerdict::Allow ? "Allow" : "Deny") << std::dec
                      << "indication index = " << m_indicationIndex;
    ZORV_TRACE(Event) << "qrtifVerdict for indication = " << m_indicationIndex << " is 0x" << std::hex
                      << m_backend->Reply().GetEntryFlags(m_indicationIndex);
}

} // namespace zorv
