#pragma once

// Blocking events on their way in, and verdicts on their way out. Any number of threads may share one context; a
// wait ends with whichever read completes first, not with the one that the same thread queued.

#include "driver_client/commands.h"
#include "driver_client/event_message.h"
#include "driver_client/port.h"

/// What the application client reads into. A long-message buffer begins with a copy of it and goes on with the rest
/// of the data, so "message" below is either.
struct QRT_MESSAGE_BLOCK {
    OVERLAPPED m_Overlapped;
    uint32_t m_Unused;
    uint8_t m_FilterHeader[16];
    uint8_t m_Data[1080];
};
static_assert(sizeof(QRT_MESSAGE_BLOCK) == qrt::MessageBlockSize && offsetof(QRT_MESSAGE_BLOCK, m_Data) == 40);

namespace qrt {

constexpr uint32_t MessageDataOffset = offsetof(QRT_MESSAGE_BLOCK, m_Data);
/// A reply keeps this much room in front of its `QRTIF_MULREPLY_EVENT_HDR`, for the request header.
constexpr uint32_t ReplyHeaderRoom = 16;

// What the application client and plain clients have in common. The caller has checked the context.

/// A kind of receive block. Each begins with its OVERLAPPED and has the filter manager's header just before the data,
/// whose first two words are the message's mark and its size.
struct ReceiveLayout {
    uint32_t blockSize;
    uint32_t dataOffset;
    Command tailCommand;
    uint32_t minimumSize = sizeof(QRTIF_MULEVENT_HDR);
};

/// Starts an overlapped read into `block`, and returns the result of `FilterGetMessage` as it is. The event
/// `done` is signalled when the read has ended.
HRESULT StartRead(QRT_CLIENT_CONTEXT& context, const ReceiveLayout& layout, void* block,
                  HANDLE done = nullptr) noexcept;
constexpr HRESULT ReadPending = __HRESULT_FROM_WIN32(ERROR_IO_PENDING);

/// Takes one packet off the completion port: E_PENDING after a time-out, E_ABORT for a wake-up packet. `block` is the
/// read that has ended, also when it failed, and else null.
HRESULT WaitForRead(QRT_CLIENT_CONTEXT& context, DWORD timeoutMs, void*& block) noexcept;

/// Checks the size of the message that a read has put into `block` (E_UNEXPECTED), and fetches the rest of one that
/// did not fit. Only such a one gets a `longBuffer`. `total` counts from the start of the block, which stays the
/// caller's.
HRESULT CompleteMessage(QRT_CLIENT_CONTEXT& context, const ReceiveLayout& layout, const void* block,
                        ContextBuffer& longBuffer, uint32_t& total) noexcept;

} // namespace qrt

/// After a success the block belongs to the system until `QRT_AgGetSingleMessage` has taken its completion.
HRESULT QRT_AgQueueMessageRead(QRT_CLIENT_CONTEXT* context, void* block) noexcept;
/// Hastens the end of one queued read. Its completion comes all the same, and may still bring a message.
HRESULT QRT_AgCancelMessageRead(QRT_CLIENT_CONTEXT* context, const void* block) noexcept;

/// Waits for a message; E_ABORT when woken by `QRT_BreakConnection`. The caller gives `block` back and frees
/// `longBuffer`, which may be null. A failure leaves nothing to do: a message that cannot be completed has got the
/// empty verdict, and its block has gone back.
///
/// The last three may be null. `endedRead` names the block whose read is over, if any, also after a failure.
HRESULT QRT_AgGetSingleMessage(QRT_CLIENT_CONTEXT* context, void** block, void** longBuffer, void** data,
                               uint32_t* total, const void** endedRead = nullptr) noexcept;

HRESULT QRT_AgCompleteMessage(QRT_CLIENT_CONTEXT* context, const void* block, void** longBuffer,
                              uint32_t* total) noexcept;
HRESULT QRT_AgReadMessageTail(QRT_CLIENT_CONTEXT* context, void* destination, uint32_t expected,
                              uint32_t mark) noexcept;

// `reply` points at the room in front of the reply's header. The room, and the reply's mark, are filled in here.

HRESULT QRT_AgSetVerdict(QRT_CLIENT_CONTEXT* context, const void* message, void* reply) noexcept;
HRESULT QRT_AgSetPreVerdict(QRT_CLIENT_CONTEXT* context, const void* message, void* reply) noexcept;
/// A verdict without entries, for a message that no handler will see.
HRESULT QRT_AgSetEmptyVerdict(QRT_CLIENT_CONTEXT* context, const void* message) noexcept;

/// `data`, which may be null, is a completed message from its `QRTIF_MULEVENT_HDR` on.
bool QRT_AgMessageHasFilterFlag2000(const void* data) noexcept;

constexpr uint32_t QRT_AgGetMessageDataOffset() noexcept {
    return qrt::MessageDataOffset;
}

constexpr uint32_t QRT_AgGetReplyHeaderRoom() noexcept {
    return qrt::ReplyHeaderRoom;
}

constexpr uint32_t QRT_AgGetMessageBlockSize() noexcept {
    return qrt::MessageBlockSize;
}

/// How many receive blocks are worth keeping for reuse.
constexpr uint32_t QRT_AgGetMessageBlockLimit() noexcept {
    return 128;
}
