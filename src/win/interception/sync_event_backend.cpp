#include "interception/sync_event_backend.h"

#include "driver_client/message_transport.h"
#include "interception/clock_time.h"
#include "utils/driver_component.h"

#include <oxa/system/datetime.h>
#include <oxa/util/scope_exit.h>

#include <optional>

namespace zorv {
namespace {

/// The marks of a message and of its reply, as the traces of failures end.
struct Marks {
    uint32_t message;
    uint32_t reply;
    const char* gap;
};

oxa::TraceStream& operator<<(oxa::TraceStream& stream, const Marks& marks) noexcept {
    return stream << std::hex << marks.gap << "QRTIF_MULEVENT_HDR m_DrvPortLocalMark = " << marks.message << marks.gap
                  << "QRTIF_MULREPLY_EVENT_HDR m_DrvPortLocalMark = " << marks.reply;
}

} // namespace

struct SyncEventBackend::SendKind {
    decltype(&QRT_AgSetVerdict) send;
    const char* call;
    const char* failedText;
    const char* startedText;
    const char* gap;
};

SyncEventBackend::SyncEventBackend(IMessageBufferAllocator* allocator, IDriverConnection* connection,
                                   std::weak_ptr<IWalkContinuation> continuation, oxa::IServiceLocator* locator)
    : m_names(locator, UserFileNameCache::Unterminated::Convert), m_connection(connection),
      m_messageBuffer(allocator, qrt::MessageDataOffset), m_continuation(std::move(continuation)), m_reply(allocator) {
    oxa::GetService(locator, m_tracer);
}

uint32_t SyncEventBackend::Release() noexcept {
    const uint32_t references = --m_references;
    if (references == 0)
        delete this;
    return references;
}

void SyncEventBackend::Recycle() noexcept {
    m_deferredFilters.clear();
    m_userContexts.Reset(0);
}

void* SyncEventBackend::TakeMessageBlock() {
    m_message = {};
    return m_messageBuffer.TakeBlock();
}

void SyncEventBackend::GiveBackMessageBlock(void* block) noexcept {
    m_messageBuffer.Assign(block, nullptr, qrt::MessageBlockSize);
}

void SyncEventBackend::MarkFetchStarted() noexcept {
    m_life.fetchStarted = oxa::datetime::Now();
}

void SyncEventBackend::MarkFetchEnded() noexcept {
    m_life.fetchEnded = oxa::datetime::Now();
}

void SyncEventBackend::SetMessage(void* block, void* longBuffer, uint32_t total) {
    Recycle();
    m_names.Clear();
    m_state = {.walking = true};
    m_tokenHolders.Clear();
    m_messageBuffer.Assign(block, longBuffer, total);
    oxa::ScopeExit answer([&] { QRT_AgSetEmptyVerdict(ContextOf(*m_connection), block); });

    const QRTIF_MULEVENT_HDR& header = *GetMessageHeader();
    ZORV_TRACE(Event) << "New sync message: hook id = " << std::hex << header.m_HookId << " major = " << header.m_Major
                      << " minor = " << header.m_Minor << " portLocalDrvMark = " << header.m_DrvPortLocalMark
                      << " size = " << header.m_Size << " param count = " << header.m_ParamCount;
    const auto message = qrt::EventMessage::Parse(m_messageBuffer.Data());
    if (!message) {
        throw ZorvppException(result::InvalidSize)
            << "Malformed message. portLocalDrvMark = " << std::hex << header.m_DrvPortLocalMark;
    }

    m_message = *message;
    m_userContexts.Reset(m_message.FilterCount());
    m_reply.Build(m_message);
    m_life.Arrive();
    answer.Dismiss();
}

const QRTIF_MULEVENT_HDR* SyncEventBackend::GetMessageHeader() const noexcept {
    return reinterpret_cast<const QRTIF_MULEVENT_HDR*>(m_messageBuffer.Data().data());
}

ResultCode SyncEventBackend::GetParameter(uint32_t id, oxa::ByteView& value) {
    return m_names.GetParameter(m_message.Parameters(), id, value);
}

ResultCode SyncEventBackend::GetEventParameter(uint32_t index, uint32_t id, oxa::ByteView& value) {
    const ResultCode code = GetParameter(id, value);
    return code == result::NotFound ? FindFilterParameter(index, id, value) : code;
}

ResultCode SyncEventBackend::FindFilterParameter(uint32_t index, uint32_t id, oxa::ByteView& value) const noexcept {
    return m_message.FilterRecordAt(index).parameters.Find(id, value, EventParameter::PresentFlag);
}

uint64_t SyncEventBackend::EventId(uint32_t index) const noexcept {
    oxa::ByteView value;
    if (Failed(m_message.Parameters().Find(param_id::EventId, value)))
        FindFilterParameter(index, param_id::EventId, value);
    return value.size() == sizeof(uint64_t) ? oxa::ReadAt<uint64_t>(value).value_or(0) : 0;
}

ResultCode SyncEventBackend::ApplyPreVerdict() noexcept {
    return Send({QRT_AgSetPreVerdict, "QRT_AgSetPreVerdict",
                 "QRT_AgSetPreVerdict failed. res = ", " ApplyPreVerdict started at ", ""});
}

ResultCode SyncEventBackend::ApplyVerdict(bool& tokenMissed) noexcept {
    // The after-verdict calls run on the sending thread.
    const bool asksForToken = m_state.postponedWithImpersonation && !m_tokenHolders.HeldByCaller();
    if (asksForToken)
        m_reply.RequestImpersonation();
    const ResultCode code = Send(
        {QRT_AgSetVerdict, "QRT_AgSetVerdict", "QRT_AgSetVerdict failed. res = ", " ApplyVerdict started at ", " "});
    if (Succeeded(code))
        m_state.verdictApplied = true;
    tokenMissed = false;
    if (asksForToken && !m_tokenHolders.HeldByCaller()) {
        tokenMissed = m_tokenHolders.NoteMissedByCaller();
        if (!tokenMissed)
            ZORV_TRACE(Error)
                << "The calls after the verdict run without the originator's token, untold for want of memory";
    }
    return code;
}

ResultCode SyncEventBackend::Send(const SendKind& kind) noexcept {
    const oxa::datetime_t started = oxa::datetime::Now();
    // Read from the reply, because a preset verdict can carry the flag although no handler has asked for it.
    std::optional<TokenGrant> grant;
    if (m_reply.AsksForImpersonation())
        grant.emplace(m_tokenHolders);
    const HRESULT hr = kind.send(ContextOf(*m_connection), m_messageBuffer.Start(), m_reply.SendBuffer());
    const ResultCode code = oxa::HResultToResult(hr);
    if (Failed(code)) {
        m_state.sendingFailed = true;
        ZORV_TRACE(Error) << kind.failedText << std::hex << hr << kind.startedText << ClockTime{started}
                          << Marks{m_message.Header().m_DrvPortLocalMark, m_reply.Mark(), kind.gap};
        TraceEventLife(*this);
    } else if (grant) {
        if (const TokenGrant::Outcome outcome = grant->Record(); outcome != TokenGrant::Outcome::Recorded) {
            ZORV_TRACE(Error) << "The token that " << kind.call << UnrecordedTokenText(outcome)
                              << Marks{m_message.Header().m_DrvPortLocalMark, m_reply.Mark(), " "};
        }
    }
    return code;
}

bool SyncEventBackend::RevertImpersonation() noexcept {
    const auto guard = Lock();
    return m_tokenHolders.RevertCaller();
}

void SyncEventBackend::RevertToSelf(HandlerTokenScope& token, bool tokenMissed) noexcept {
    // A holder that has its own token again holds nothing, so the record of the verdict's token may stay.
    const bool restored = token.Restore();
    const DWORD error = GetLastError();
    if (tokenMissed)
        m_tokenHolders.EndMissedByCaller();
    const auto guard = Lock();
    if (!restored) {
        ZORV_TRACE(Error) << "RevertToSelf failed. res =  " << std::hex << error
                          << Marks{m_message.Header().m_DrvPortLocalMark, m_reply.Mark(), " "};
    }
}

void SyncEventBackend::SetDeferredFilters(std::span<const FilterInfo> filters) {
    // The list is empty here: a walk over it has taken it out.
    if (!m_state.verdictApplied)
        m_deferredFilters.append(filters);
}

bool SyncEventBackend::WillServePostpone(const CompoundFilterId& id, const void* identity) const noexcept {
    const auto continuation = m_continuation.lock();
    if (!continuation || continuation->IsLetGo(id, identity))
        return false;
    // The first walk reads the request with its verdict.
    if (m_state.walking && m_resumedFilters.empty())
        return true;
    // A walk that a Reply resumes, running or still to come, makes its calls after the verdict only to the handlers put
    // off.
    if (m_state.walking) {
        return std::ranges::any_of(m_resumedFilters, [&](const FilterInfo& filter) {
            return !continuation->IsLetGo(filter.id, filter.identity);
        });
    }
    return std::ranges::any_of(m_deferredFilters, [&](const FilterInfo& filter) {
        return filter.handler && !continuation->IsLetGo(filter.id, filter.identity);
    });
}

void SyncEventBackend::RunDeferredHandlers() {
    // Taken first, so that the list goes out and a walk over it becomes certain or impossible in one hold of the lock.
    const auto continuation = m_continuation.lock();
    oxa::types::vector_t<FilterInfo> filters;
    {
        const auto guard = Lock();
        if (!m_state.resumeAsked || m_deferredFilters.empty())
            return;
        filters.swap(m_deferredFilters);
        m_state.deferAsked = m_state.resumeAsked = false;
        m_state.walking = continuation != nullptr;
        m_resumedFilters = filters;
    }
    const oxa::ScopeExit ended([&] {
        const auto guard = Lock();
        m_resumedFilters = {};
    });
    if (continuation)
        continuation->ResumeWalk(*this, filters);
}

void TraceEventLife(const SyncEventBackend& backend) noexcept {
    const auto guard = backend.Lock();
    backend.m_life.Trace(backend.Tracer(), backend.m_message, backend.EventId(0));
}

} // namespace zorv
