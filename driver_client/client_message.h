#pragma once

// The messages of a plain client: reading, answering, and looking inside. Only a plain client may call what takes a
// context, from any number of threads.
//
// A message is a receive block, or a long buffer that begins with a copy of one. It belongs to the thread that got
// it, which answers it once and frees it with `QRT_ClientFreeMessage`. `total` counts from the start of the message,
// `data` points at its `ClientMessageHead`; both are optional.

#include "driver_client/context.h"
#include "driver_client/event_message.h"

/// Opens the data of a message. Its parameters follow.
struct ClientMessageHead {
    static constexpr uint32_t TakesReplyDataFlag = 0x2000;
    /// Set by the library.
    static constexpr uint32_t RepliedFlag = 0x4000;

    uint32_t m_FileContextId;
    uint32_t m_Size;
    uint32_t m_Fields[4];
    uint32_t m_Flags;
    uint32_t m_MoreFields[3];
    uint32_t m_ParamCount;
};
static_assert(sizeof(ClientMessageHead) == 44);

/// Opens a block of reply items. The count of the items follows, and then the items.
struct ClientReplyBlock {
    uint32_t m_Verdict[3];
    uint32_t m_Length; ///< of what follows
};
static_assert(sizeof(ClientReplyBlock) == 16);

/// `m_Length` bytes of data follow.
struct ClientReplyItem {
    uint32_t m_Length;
    uint32_t m_Fields[2];
};
static_assert(sizeof(ClientReplyItem) == 12);

namespace qrt {

using ClientVerdict = std::array<uint32_t, 4>;

} // namespace qrt

/// With a completion port this only queues a read: `*message` is then the system's until a wait has taken its
/// completion. Before it unregisters, a client cancels its reads and waits for them, which frees their blocks.
/// Without a completion port it waits for a message and hands that out.
HRESULT QRT_ClientQueueRead(QRT_CLIENT_CONTEXT* context, void** message, uint32_t* total, void** data) noexcept;

/// Takes whichever queued read ends first: E_PENDING after the time, E_ABORT for a wake-up packet. A message that
/// cannot be completed gets a verdict of zeros, and gives E_UNEXPECTED if a size was wrong, else E_OUTOFMEMORY.
HRESULT QRT_ClientWaitMessage(QRT_CLIENT_CONTEXT* context, uint32_t timeoutMs, void** message, uint32_t* total,
                              void** data) noexcept;

/// Queues a read unless an earlier call has left one, and waits. It looks at `stop`, which is optional, every
/// `timeoutMs`, and gives E_PENDING once that is set. Without a completion port the time must be INFINITE.
HRESULT QRT_ClientGetNextMessage(QRT_CLIENT_CONTEXT* context, void** message, uint32_t* total, void** data,
                                 uint32_t timeoutMs, const std::atomic<uint32_t>* stop) noexcept;

/// Takes over a block whose read has ended and returns its message. Null for one that cannot be completed, which has
/// then been answered and freed, and for bad arguments.
void* QRT_ClientCompleteMessage(QRT_CLIENT_CONTEXT* context, void* block, uint32_t* total) noexcept;

/// Both set `*message` to null.
HRESULT QRT_ClientFreeMessage(QRT_CLIENT_CONTEXT* context, void** message) noexcept;
HRESULT QRT_ClientFreeMessageIfSet(QRT_CLIENT_CONTEXT* context, void** message) noexcept;

HRESULT QRT_ReplyMessage(const void* message, QRT_CLIENT_CONTEXT* context, const qrt::ClientVerdict& verdict) noexcept;

/// Answers with the block's verdict, and with its items if the message takes any. What does not fit a plain reply
/// follows one that pends the event; so does everything for a message that this function has answered before.
HRESULT QRT_ClientReplyWithData(QRT_CLIENT_CONTEXT* context, void* message, const ClientReplyBlock* block) noexcept;

/// Replaces `*block`, which is null at first, with one that has the item too. A failure keeps the old one. The caller
/// frees the last through the context.
HRESULT QRT_ClientAppendReplyItem(QRT_CLIENT_CONTEXT* context, ClientReplyBlock** block,
                                  const ClientReplyItem* item) noexcept;

// A null message gives false, 0 or null.

bool QRT_ClientMessageHasFlag2000(const void* message) noexcept;
uint32_t QRT_ClientMessageFileContextId(const void* message) noexcept;
void* QRT_ClientMessageData(void* message) noexcept;

/// The first parameter with `id`, and if `strict` with `EventParameter::PresentFlag`, among `count` records that lie
/// within `size` bytes. Null when there is none or its value leaves those bytes. It need not be aligned.
const EventParameter* QRT_ClientFindParameter(const void* records, uint32_t size, uint32_t count, uint32_t id,
                                              bool strict) noexcept;
/// A `bufferSize` other than 0 must cover the data and the filter manager's header.
const EventParameter* QRT_ClientMessageFindParameter(const void* message, uint32_t bufferSize, uint32_t id,
                                                     bool strict) noexcept;
