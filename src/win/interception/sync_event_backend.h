#pragma once

#include "interception/event_context_slots.h"
#include "interception/event_life.h"
#include "interception/thread_token.h"
#include "interception/user_file_name_cache.h"
#include "interception/verdict_reply.h"

#include <atomic>
#include <memory>

namespace zorv {

class SyncEventBackend;

/// How a back end has the handlers called that a handler has put off.
class IWalkContinuation {
public:
    /// `filters` stands for the last records of the back end's message.
    virtual void ResumeWalk(SyncEventBackend& backend, std::span<FilterInfo> filters) = 0;
    /// No call that a `Postpone` asks for reaches the handler `identity` through filter `id`: the filter no longer
    /// holds it.
    virtual bool IsLetGo(const CompoundFilterId& id, const void* identity) noexcept = 0;

protected:
    ~IWalkContinuation() = default;
};

struct SyncEventBackendState {
    bool denyRecorded = false;
    bool verdictApplied = false;
    bool postponedWithImpersonation = false;
    /// By an event whose handler's call had ended, so that the walk did not see it after the call.
    bool postponedAfterCall = false;
    bool sendingFailed = false;
    /// A walk is running that has not sent its verdict yet.
    bool walking = false;
    /// A handler of the running walk has asked, in its call, that the walk stop after it.
    bool deferAsked = false;
    /// A `Reply` has come since: the handlers put off are to be called, once the walk has kept them.
    bool resumeAsked = false;
};

/// One blocking message, from its fetch until nobody holds it any more, together with its reply. The events of its
/// filters and the file objects made from them share it. A loop thread that is its only holder reuses it.
class SyncEventBackend {
public:
    /// The count starts at 0. Throws when the name cache cannot be made.
    SyncEventBackend(IMessageBufferAllocator* allocator, IDriverConnection* connection,
                     std::weak_ptr<IWalkContinuation> continuation, oxa::IServiceLocator* locator);

    uint32_t AddRef() noexcept { return ++m_references; }
    uint32_t Release() noexcept;

    // For the loop thread, while it is the only holder.

    /// Lets go of what clients have left with the last message.
    void Recycle() noexcept;
    [[nodiscard]] void* TakeMessageBlock();
    void GiveBackMessageBlock(void* block) noexcept;
    void MarkFetchStarted() noexcept;
    void MarkFetchEnded() noexcept;
    /// Takes the buffers over in any case. When it throws, as it does for a malformed message, the message has got the
    /// empty verdict.
    void SetMessage(void* block, void* longBuffer, uint32_t total);

    // For any holder, on any thread.

    const qrt::EventMessage& Message() const noexcept { return m_message; }
    /// The header in place, with the rest of the message behind it.
    const QRTIF_MULEVENT_HDR* GetMessageHeader() const noexcept;
    oxa::objptr_t<IDriverConnection> GetDriverConnection() const noexcept { return m_connection; }
    /// Null when the host has none.
    oxa::ITracer* Tracer() const noexcept { return m_tracer.get(); }
    /// The slot is the indication index.
    EventContextSlots& UserContexts() noexcept { return m_userContexts; }

    /// A pseudo id, or a parameter that all filters see. `value` is written on success only.
    ResultCode GetParameter(uint32_t id, oxa::ByteView& value);
    /// The same, and else a parameter of the filter record `index`.
    ResultCode GetEventParameter(uint32_t index, uint32_t id, oxa::ByteView& value);
    /// For traces: 0 when the message has no proper one.
    uint64_t EventId(uint32_t index) const noexcept;

    /// Calls the handlers that were put off, on the calling thread, once both a `Reply` after the deferral and the walk
    /// that kept them have come: whichever of the two comes last calls them, and only once. Does nothing without the
    /// dispatcher but let go of them.
    void RunDeferredHandlers();
    /// Ends the calling thread's impersonation, if the message has caused one. False when Windows refuses.
    bool RevertImpersonation() noexcept;
    /// At the end of a walk: gives the calling thread back the token that it had when `token` began, whatever the
    /// verdict has given it, with a failure traced. `tokenMissed` as `ApplyVerdict` has set it.
    void RevertToSelf(HandlerTokenScope& token, bool tokenMissed) noexcept;

    /// Orders what handlers and other threads do to the reply against the sending of the verdict. It is never held
    /// while a handler runs.
    oxa::CriticalSection::Guard Lock() const noexcept { return oxa::CriticalSection::Guard(m_lock); }

    // Under `Lock`.

    SyncEventBackendState& State() noexcept { return m_state; }
    VerdictReply& Reply() noexcept { return m_reply; }
    /// The threads that the message's token has been given to.
    const TokenHolders& Holders() const noexcept { return m_tokenHolders; }
    EventLife& Life() noexcept { return m_life; }

    /// Both send the reply as it stands.
    ResultCode ApplyPreVerdict() noexcept;
    /// `tokenMissed`: the calls after the verdict were to run as the originator on the calling thread, and run without
    /// the token; `IsImpersonating` tells the thread so until `RevertToSelf`.
    ResultCode ApplyVerdict(bool& tokenMissed) noexcept;
    /// Keeps the filters for `RunDeferredHandlers`, unless the verdict is applied.
    void SetDeferredFilters(std::span<const FilterInfo> filters);
    /// For a `Postpone` now, by an event of the handler `identity` through filter `id`: whether a walk will make the
    /// calls after the verdict, one of them to that handler's filter or, when only a walk over the handlers put off is
    /// running or left, to one of theirs. The one place where a promise of a call after the verdict is made.
    bool WillServePostpone(const CompoundFilterId& id, const void* identity) const noexcept;

private:
    friend void TraceEventLife(const SyncEventBackend& backend) noexcept;
    struct SendKind;

    ~SyncEventBackend() = default;

    ResultCode FindFilterParameter(uint32_t index, uint32_t id, oxa::ByteView& value) const noexcept;
    ResultCode Send(const SendKind& kind) noexcept;

    UserFileNameCache m_names;
    const oxa::objptr_t<IDriverConnection> m_connection;
    DriverMessageBuffer m_messageBuffer;
    qrt::EventMessage m_message;
    EventContextSlots m_userContexts;
    oxa::objptr_t<oxa::ITracer> m_tracer;
    const std::weak_ptr<IWalkContinuation> m_continuation;
    std::atomic<uint32_t> m_references = 0;

    mutable oxa::CriticalSection m_lock;
    VerdictReply m_reply;
    SyncEventBackendState m_state;
    TokenHolders m_tokenHolders;
    EventLife m_life;
    oxa::types::vector_t<FilterInfo> m_deferredFilters;
    /// Under the lock, while a walk over the handlers put off runs: its filters, of which a `Postpone` reads only the
    /// ids and identities, since the walk lets go of handlers outside the lock.
    std::span<const FilterInfo> m_resumedFilters;
};

void TraceEventLife(const SyncEventBackend& backend) noexcept;

} // namespace zorv
