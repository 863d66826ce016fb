#pragma once

#include "interception/async_event_record.h"
#include "interception/filter_info.h"
#include "interception/logger_channel.h"
#include "interception/service_id_map.h"
#include "interception/thread_token.h"
#include "interception/user_file_name_cache.h"
#include "interception/verdictless_event.h"

#include <oxa/rtl/vector.h>
#include <oxa/system/critical_section.h>
#include <oxa/system/handle.h>

namespace zorv {

class AsyncEvent;

/// The loop that delivers an event, which readies the event's second call when it is postponed.
class IAsyncEventPostponer {
public:
    /// Puts the postponed call of `event` in the pool, where it waits until the event's delivery has ended. A failure
    /// is traced.
    virtual ResultCode PostponeAsyncEvent(oxa::objptr_t<AsyncEvent> event) noexcept = 0;
    /// Whether the postponed call would find the handler `identity` in filter `id` no more.
    virtual bool IsLetGo(const CompoundFilterId& id, const void* identity) noexcept = 0;

protected:
    ~IAsyncEventPostponer() = default;
};

/// One record of the logger channel or of the offline log. It reads the record where it lies until it is postponed or
/// kept by a client.
///
/// The record's mark is acknowledged once, at the first of three moments: the event takes the next record, is postponed
/// without impersonation, or is destroyed.
class AsyncEvent : public VerdictlessEvent<oxa::Generations<IAsyncEvent, IEvent089, IEvent085>> {
public:
    /// Without a channel the event acknowledges nothing and cannot impersonate. Without a postponer, as in the offline
    /// log, `Postpone` only gives the event its own copy of the record. The postponer is used only until the event's
    /// delivery has ended.
    AsyncEvent(oxa::IServiceLocator* locator, std::shared_ptr<LoggerChannel> channel,
               IAsyncEventPostponer* postponer = nullptr);
    ~AsyncEvent() { Acknowledge(); }

    /// Nobody else may hold the event. Throws for a record that names no application, whose mark is then not taken.
    void SetMessage(const AsyncRecordView& record, IServiceIdMap& dynamicHook);
    /// Before the handler's call: the handler that the filter holds, by which a `Postpone` is judged.
    void DeliverTo(const void* identity) noexcept { m_identity = identity; }
    /// The handler whose call a `Postpone` asks for.
    const void* DeliveredTo() const noexcept { return m_identity; }
    /// For the loop, after the handler, when the event has been postponed or a client still holds it (`kept`), while
    /// its record lies in `batch`. A postponed event's second call may then come. Otherwise a later `Postpone` fails,
    /// and a kept event takes a copy of its record, so that the batch can be read into again; it shares the batch only
    /// when there is no memory for the copy.
    void EndDelivery(const std::shared_ptr<const LoggerBatchBuffer>& batch, bool kept) noexcept;
    /// For the postponed call, on its own thread.
    void AwaitEndOfDelivery() const noexcept;
    /// After a handler's call, reverts the calling thread if it has this event's token.
    ResultCode Recycle() noexcept;
    /// For the postponed call that was to run as the originator and runs without the token: `IsImpersonating` tells
    /// the calling thread so until `EndTokenMissed`. False when there is no memory to note it.
    bool NoteTokenMissed() noexcept { return m_tokenHolders.NoteMissedByCaller(); }
    void EndTokenMissed() noexcept { m_tokenHolders.EndMissedByCaller(); }

    CompoundFilterId Filter() const noexcept { return {m_appId, Record().Head().m_FilterId}; }
    bool WantsImpersonation() const noexcept { return m_impersonationRequested; }

    ResultCode OXA_CALL GetInfo(EventInfo& info) const override;
    ResultCode OXA_CALL GetFunctionId(FunctionID& functionId) const override;
    ResultCode OXA_CALL GetParam(uint32_t id, const void*& value, uint32_t& size) const override;
    ResultCode OXA_CALL GetProcessingType(ProcessingType::ProcessingType& type) const override;

    ResultCode OXA_CALL Postpone(bool impersonate) override;
    bool OXA_CALL IsPostponed() const override { return m_postponed; }
    ResultCode OXA_CALL ImpersonateImmediately() override;
    ResultCode OXA_CALL IsImpersonating(bool& impersonating) const override;
    ResultCode OXA_CALL RevertImpersonation() override;

    ResultCode OXA_CALL SetUserPtrContext(void* context) override;
    ResultCode OXA_CALL GetUserPtrContext(void*& context) override;
    ResultCode OXA_CALL SetUserObjectContext(oxa::IObject* context) override;
    ResultCode OXA_CALL GetUserObjectContext(oxa::IObject*& context) override;

    ResultCode OXA_CALL Reserved() override { return result::NotSupported; }

private:
    /// A client's thread may read while the loop gives a kept event its copy: the view that it has begun with stays as
    /// it is, and its bytes until the next batch is read.
    const AsyncRecordView& Record() const noexcept { return *m_current.load(std::memory_order_acquire); }
    const AsyncEventRecord& Head() const;
    /// Under `m_copyLock`. From then on the event no longer depends on the buffer that its record came in.
    void CopyRecord();
    void Acknowledge() noexcept;

    const std::shared_ptr<LoggerChannel> m_channel;
    IAsyncEventPostponer* const m_postponer;
    mutable UserFileNameCache m_names;
    AsyncRecordView m_record;       ///< as bound
    AsyncRecordView m_copiedRecord; ///< in `m_recordCopy`
    std::atomic<const AsyncRecordView*> m_current = &m_record;
    std::shared_ptr<const LoggerBatchBuffer> m_batch;
    oxa::types::bytes_t m_recordCopy; ///< from the host's allocator, once the event is postponed or kept
    /// A client that keeps the event may postpone it on its own thread while the loop passes it on, or while another
    /// thread asks the driver for the token through its mark.
    oxa::CriticalSection m_copyLock;
    bool m_passedOn = false; ///< under `m_copyLock`: the loop has passed the event on and will not deliver it again
    oxa::KernelHandle m_deliveryEnded; ///< made by the first `Postpone` that readies a second call
    uint32_t m_appId = 0;
    const void* m_identity = nullptr; ///< of the handler that the event is delivered to
    uint64_t m_mark = 0; ///< 0 when there is none, or it was acknowledged; under `m_copyLock` once the handler runs
    void* m_userPtrContext = nullptr;
    oxa::objptr_t<oxa::IObject> m_userObjectContext;
    bool m_impersonationRequested = false;
    // The loop looks at it while a client that has kept the event may be using it.
    std::atomic<bool> m_postponed = false;
    TokenHolders m_tokenHolders;
};

} // namespace zorv
