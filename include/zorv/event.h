#pragma once

// Intercepted events, and the handlers that take them.

#include <oxa/rtl/object.h>
#include <zorv/result.h>

#include <cstddef>

#pragma pack(push, 4)
/// Opens the driver's message of a blocking event. Offsets count from the start of this header.
struct QRTIF_MULEVENT_HDR {
    uint32_t m_DrvPortLocalMark; ///< names the event, and its file, in requests to the driver
    uint32_t m_Size;             ///< of the whole message
    uint32_t m_HookId;
    uint32_t m_Major;
    uint32_t m_Minor;
    uint64_t m_ThreadId;
    uint64_t m_ProcessId;
    uint32_t m_FilterRecordsOffset;
    uint32_t m_FilterRecordCount;
    uint32_t m_ParamsOffset;
    uint32_t m_ParamCount;
};
#pragma pack(pop)
static_assert(sizeof(QRTIF_MULEVENT_HDR) == 52 && offsetof(QRTIF_MULEVENT_HDR, m_ThreadId) == 20);

namespace zorv {

/// Names an intercepted function.
struct FunctionID {
    /// This pair marks a dynamic hook on a system service. For clients, its minor code is the service id.
    static constexpr uint32_t DynamicHookId = 19;
    static constexpr uint32_t DynamicHookMajor = 64;

    constexpr bool IsDynamicHook() const noexcept { return hookId == DynamicHookId && major == DynamicHookMajor; }
    bool operator==(const FunctionID&) const = default;

    uint32_t hookId = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
};
static_assert(sizeof(FunctionID) == 12);

/// A filter hands it to the driver, and its events carry it back.
namespace ProcessingType {
enum ProcessingType : uint32_t { PostProcess = 0, PreProcess = 1 };
}

namespace BasicVerdict {
enum BasicVerdict : int32_t { Allow = 1, Deny = 2 };
}

struct TargetVerdict {
    /// The one type that the driver knows.
    static constexpr uint32_t KnownType = 0x6ebe9f0a;

    uint32_t type = KnownType;
    uint32_t value = 0;
};
static_assert(sizeof(TargetVerdict) == 8);

struct EventInfo {
    uint64_t sequenceNo = 0;
    FunctionID functionId;
    uint32_t filterId = 0;
    uint32_t filterFlags = 0; ///< bit 0 is the processing type
    uint32_t filterWord = 0;  ///< the driver's own
    uint32_t processId = 0;
    uint32_t threadId = 0;
};
static_assert(sizeof(EventInfo) == 40 && offsetof(EventInfo, filterId) == 20);

/// Ids for `GetParam`. Which of them an event has depends on its function.
namespace param_id {

// File names in kernel form, as the driver sends them.
constexpr uint32_t ObjectName = 0x0b;
constexpr uint32_t DestinationName = 0x0c;
constexpr uint32_t VolumeName = 0x15;
constexpr uint32_t NormalizedName = 0x55;
constexpr uint32_t FirstExtraName = 0x388;
constexpr uint32_t SecondExtraName = 0x389;

constexpr uint32_t EventId = 0x309;       ///< 8 bytes: the sequence number
constexpr uint32_t ApplicationId = 0x30a; ///< 4 bytes, in non-blocking events
constexpr uint32_t DriverMark = 0x30b;    ///< 8 bytes, in non-blocking events

constexpr uint32_t EncryptionFailureReason = 901; ///< 4 bytes, when an encrypted file is copied

// The file names in user form, with their terminator. One that cannot be converted comes in kernel form.
constexpr uint32_t UserFileName = 1001; ///< of `NormalizedName`, else of `ObjectName`
constexpr uint32_t UserDestinationName = 1002;
constexpr uint32_t UserVolumeName = 1003;
constexpr uint32_t UserFirstExtraName = 1004;
constexpr uint32_t UserSecondExtraName = 1005;

/// `NormalizedName`, else `ObjectName`.
constexpr uint32_t KernelFileName = 1006;

} // namespace param_id

/// An event as one filter sees it. What its kind cannot do answers `result::NotSupported`.
///
/// A blocking event may be kept and used from any thread. Its verdict goes to the driver when the last handler has
/// returned; from then on the verdict operations answer `result::InvalidState`. A non-blocking event is kept through
/// `Postpone` in its handler. One that is only held on to is traced as misuse and is not delivered again; it stays
/// usable from any thread. Either way the event then keeps its parameters as long as it is held: ask for them again.
struct IEvent085 : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xb9ccf6a5;
    virtual ResultCode OXA_CALL GetInfo(EventInfo& info) const = 0;
    virtual ResultCode OXA_CALL GetSequenceNo(uint64_t& sequenceNo) const = 0;
    virtual ResultCode OXA_CALL GetFunctionId(FunctionID& functionId) const = 0;
    /// `result::NotFound` writes nothing. The value need not be aligned, and lives as long as the event is held, with
    /// one exception: until a non-blocking event is postponed or its handler has returned, it answers from the batch
    /// that it came in, and such a value lives only until the handler returns.
    virtual ResultCode OXA_CALL GetParam(uint32_t id, const void*& value, uint32_t& size) const = 0;
    virtual ResultCode OXA_CALL GetProcessingType(ProcessingType::ProcessingType& type) const = 0;

    /// Tells the driver at once to wait that much longer.
    virtual ResultCode OXA_CALL Pend(uint32_t timeoutMs) = 0;
    /// Asks for a second call: `OnSyncEventAfterVerdict` or `OnPostponedAsyncEvent`, if wanted as the event's
    /// originator. A handler that allows or denies gets no call after the verdict.
    ///
    /// A non-blocking event is postponed once (then `result::AlreadyDone`), and only until its handler has returned:
    /// later it answers `result::InvalidState` and changes nothing. It asks for the originator only while it can give
    /// the token, and else answers `result::NotSupported`. A Postpone that succeeds has readied the postponed call,
    /// which comes once the handler has returned; without memory or a thread for it, the Postpone fails and the event
    /// is not postponed. The postponed call runs as the originator, whoever else holds the token, unless the driver
    /// refuses it at that moment: `IsImpersonating` tells.
    virtual ResultCode OXA_CALL Postpone(bool impersonate) = 0;
    /// The calling thread becomes the event's originator, and one of the holders of the event's token. Any thread may,
    /// whoever else holds the token, while the event can still give it: a blocking event until its reply is recorded,
    /// a non-blocking one until it is postponed without impersonation. A blocking event answers `result::False` when
    /// the calling thread is already. Either answers `result::Unspecified` when the token that it gives cannot be kept
    /// track of: the calling thread then keeps its own identity. A token taken inside a handler ends when that handler
    /// returns.
    virtual ResultCode OXA_CALL ImpersonateImmediately() = 0;
    /// Whether the calling thread holds the event's token. In a call after the verdict of a blocking event that was to
    /// run as the originator, and runs without the token because it could not be kept, it fails with
    /// `result::Unspecified`.
    virtual ResultCode OXA_CALL IsImpersonating(bool& impersonating) const = 0;

    /// A value other than 0 marks the replies that follow in this handler call.
    virtual ResultCode OXA_CALL AddReplyTargetVerdict(const TargetVerdict& verdict) = 0;
    virtual ResultCode OXA_CALL ResetReplyTargetVerdict(uint32_t type) = 0;
    /// Allowing skips the application's later filters; denying skips all later filters.
    virtual ResultCode OXA_CALL Reply(BasicVerdict::BasicVerdict verdict) = 0;
    /// Tells the driver at once what holds should the verdict not come in time. It counts as the reply unless one
    /// follows.
    virtual ResultCode OXA_CALL PreReply(BasicVerdict::BasicVerdict verdict, uint32_t timeoutMs) = 0;

    // One pointer and one object that stay with the event for this filter.
    virtual ResultCode OXA_CALL SetUserPtrContext(void* context) = 0;
    virtual ResultCode OXA_CALL GetUserPtrContext(void*& context) = 0;
    virtual ResultCode OXA_CALL SetUserObjectContext(oxa::IObject* context) = 0;
    /// The caller owns a reference; null when nothing was stored.
    virtual ResultCode OXA_CALL GetUserObjectContext(oxa::IObject*& context) = 0;

    /// The library reverts its own threads; a client's thread that has impersonated calls this. It reverts only a
    /// thread that holds the event's token, and changes nothing on any other.
    virtual ResultCode OXA_CALL RevertImpersonation() = 0;
    /// `PreReply` and then, if that succeeded, `ISyncEvent::DeferRemainingHandlers`.
    virtual ResultCode OXA_CALL PreReplyAndDeferHandlers(BasicVerdict::BasicVerdict verdict, uint32_t timeoutMs) = 0;
    /// Whether this is a blocking event, and so an `ISyncEvent`.
    virtual bool OXA_CALL IsSynchronous() const = 0;
};

struct IEvent089 : IEvent085 {
    static constexpr oxa::InterfaceId Id = 0xb07aba8e;
};

/// An event that does not come from the offline log. Two more slots follow, which differ by `IsSynchronous`.
struct ILiveEvent : IEvent089 {
    static constexpr oxa::InterfaceId Id = 0x36b281b4;
};

/// It has no id of its own: get it with `AsSyncEvent`.
struct ISyncEvent : ILiveEvent {
    /// The message lives as long as the event is held.
    virtual const QRTIF_MULEVENT_HDR* OXA_CALL GetMessageHeader() const = 0;
    /// The verdict goes out as soon as this handler returns. The later handlers run only if the driver did not take
    /// it, inside a later `Reply`, with the calls after the verdict on that thread: it comes out of `Reply` with the
    /// token that it had.
    virtual ResultCode OXA_CALL DeferRemainingHandlers() = 0;
};

/// It has no id of its own: it is the `ILiveEvent` that is not synchronous.
struct IAsyncEvent : ILiveEvent {
    /// Answers `result::NotSupported`.
    virtual ResultCode OXA_CALL Reserved() = 0;
    virtual bool OXA_CALL IsPostponed() const = 0;
};

/// Null unless `event` is a blocking event. No reference is added.
inline ISyncEvent* AsSyncEvent(IEvent085* event) {
    return event && event->IsSynchronous() ? static_cast<ISyncEvent*>(event) : nullptr;
}

/// Takes the events of a client's filters, on the library's threads and on several at once. Results are ignored, and
/// exceptions are caught and traced.
///
/// A call may release the process's last interceptor: the threads end after it has returned. A removal of this
/// handler's last filter would wait for the call, and so answers `result::InvalidState`.
struct IEventHandler089 : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xc852e636;
    /// The thread that caused the event waits meanwhile.
    virtual ResultCode OXA_CALL OnSyncEvent(IEvent089* event, uint32_t filterId) = 0;
    /// Comes when any handler has postponed the event.
    virtual ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent089* event, uint32_t filterId) = 0;
    virtual ResultCode OXA_CALL OnAsyncEvent(IEvent089* event, uint32_t filterId) = 0;
    virtual ResultCode OXA_CALL OnPostponedAsyncEvent(IEvent089* event, uint32_t filterId) = 0;
    /// The driver has dropped non-blocking events. Called once for each of the handler's filters.
    virtual ResultCode OXA_CALL OnDataLoss() = 0;
};

/// The first generation, which is not told of postponed non-blocking events. Nobody asks for it by id.
struct IEventHandler085 : oxa::IObject {
    virtual ResultCode OXA_CALL OnSyncEvent(IEvent085* event, uint32_t filterId) = 0;
    virtual ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent085* event, uint32_t filterId) = 0;
    virtual ResultCode OXA_CALL OnAsyncEvent(IEvent085* event, uint32_t filterId) = 0;
    virtual ResultCode OXA_CALL OnDataLoss() = 0;
};

} // namespace zorv
