#pragma once

#include "interception/event_base.h"
#include "interception/sync_event_backend.h"

namespace zorv {

/// Answered by the library's blocking events alone. A host may hand the library an event of its own that calls itself
/// synchronous; through this query the library finds its own event, also behind a host's wrapper that passes the query
/// on, and refuses any other.
struct IOwnSyncEvent : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x5c1e7a93;
};

/// A blocking message as the handler of one of its filters sees it. The message and the reply are the back end's.
class SyncEvent : public EventBase<oxa::Generations<ISyncEvent, IEvent089, IEvent085>, IOwnSyncEvent> {
public:
    /// What the handler has asked for since the event was bound. The back end's lock guards it.
    struct Marks {
        bool postponed = false;
        bool replyRecorded = false;
        bool targetVerdict = false;
        bool deferHandlers = false;
        /// The walk has read these after the handler's call: a later `Postpone` counts for the message as a whole.
        bool read = false;
    };

    using EventBase::EventBase;

    /// The library's own event behind `event`, or nothing. The caller owns the reference.
    static oxa::objptr_t<SyncEvent> Find(IEvent085& event) noexcept;

    /// Nobody else may hold the event.
    /// `filter` and `identity` name the handler that the event is for.
    void Bind(SyncEventBackend* backend, uint32_t indicationIndex, uint32_t serviceId, const CompoundFilterId& filter,
              const void* identity) noexcept;
    void Unbind() noexcept { Bind(nullptr, 0, 0, {}, nullptr); }

    const oxa::objptr_t<SyncEventBackend>& Backend() const noexcept { return m_backend; }
    const Marks& GetMarks() const noexcept { return m_marks; }
    /// For the walk, under the back end's lock, when it has read the marks after the handler's call.
    void EndCall() noexcept { m_marks.read = true; }

    ResultCode OXA_CALL GetInfo(EventInfo& info) const override;
    ResultCode OXA_CALL GetFunctionId(FunctionID& functionId) const override;
    ResultCode OXA_CALL GetParam(uint32_t id, const void*& value, uint32_t& size) const override;
    ResultCode OXA_CALL GetProcessingType(ProcessingType::ProcessingType& type) const override;
    ResultCode OXA_CALL Pend(uint32_t timeoutMs) override;
    ResultCode OXA_CALL Postpone(bool impersonate) override;
    ResultCode OXA_CALL ImpersonateImmediately() override;
    ResultCode OXA_CALL IsImpersonating(bool& impersonating) const override;
    ResultCode OXA_CALL AddReplyTargetVerdict(const TargetVerdict& verdict) override;
    ResultCode OXA_CALL ResetReplyTargetVerdict(uint32_t type) override;
    ResultCode OXA_CALL Reply(BasicVerdict::BasicVerdict verdict) override;
    ResultCode OXA_CALL PreReply(BasicVerdict::BasicVerdict verdict, uint32_t timeoutMs) override;
    ResultCode OXA_CALL SetUserPtrContext(void* context) override;
    ResultCode OXA_CALL GetUserPtrContext(void*& context) override;
    ResultCode OXA_CALL SetUserObjectContext(oxa::IObject* context) override;
    ResultCode OXA_CALL GetUserObjectContext(oxa::IObject*& context) override;
    ResultCode OXA_CALL RevertImpersonation() override;
    ResultCode OXA_CALL PreReplyAndDeferHandlers(BasicVerdict::BasicVerdict verdict, uint32_t timeoutMs) override;
    bool OXA_CALL IsSynchronous() const override { return true; }
    const QRTIF_MULEVENT_HDR* OXA_CALL GetMessageHeader() const override;
    ResultCode OXA_CALL DeferRemainingHandlers() override;

private:
    // Under the back end's lock. `operation` opens the text of a refusal.

    bool TraceIfGone(const char* operation) const noexcept;
    void ThrowIfGone(const char* operation, Where where = Where::current()) const;
    void ThrowIfReplied(const char* operation, Where where = Where::current()) const;
    void RecordVerdict(BasicVerdict::BasicVerdict verdict, uint32_t flags, uint32_t value);
    ResultCode SendPendingEntry();
    void TraceVerdict(BasicVerdict::BasicVerdict verdict) const;

    oxa::objptr_t<SyncEventBackend> m_backend;
    uint32_t m_indicationIndex = 0;
    CompoundFilterId m_filter;
    const void* m_identity = nullptr;
    Marks m_marks;
};

} // namespace zorv
