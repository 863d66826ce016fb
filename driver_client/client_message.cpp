#include "driver_client/client_message.h"

#include "driver_client/arguments.h"
#include "driver_client/client_file_requests.h"
#include "driver_client/message_transport.h"

#include <oxa/system/handle.h>

#include <fltuser.h>

#include <algorithm>

using namespace qrt;

namespace {

#pragma pack(push, 4)
struct ClientMessageBlock {
    OVERLAPPED m_Overlapped;
    FILTER_MESSAGE_HEADER m_FilterHeader;
    ClientMessageHead m_Head;
    uint8_t m_Parameters[1024];
};
#pragma pack(pop)
static_assert(sizeof(ClientMessageBlock) == 1104 && offsetof(ClientMessageBlock, m_Head) == 36);

constexpr ReceiveLayout ClientLayout = {sizeof(ClientMessageBlock), offsetof(ClientMessageBlock, m_Head),
                                        Command::ClientMessageTail, sizeof(ClientMessageHead)};

/// Begins with a `FILTER_REPLY_HEADER`, spelled out so that its padding is zero too.
struct ClientReply {
    uint32_t m_Status = 0;
    uint32_t m_Padding = 0;
    uint64_t m_MessageId;
    ClientVerdict m_Verdict;
};
static_assert(sizeof(ClientReply) == 32);

/// Where a caller wants its message.
struct MessageOutputs {
    void Set(void* received, uint32_t size) const noexcept {
        *message = received;
        Put(total, size);
        Put(data, QRT_ClientMessageData(received));
    }

    void** message;
    uint32_t* total;
    void** data;
};

const ClientMessageHead& HeadOf(const void* message) noexcept {
    return static_cast<const ClientMessageBlock*>(message)->m_Head;
}

HRESULT CheckClient(const QRT_CLIENT_CONTEXT* context, bool argumentsAreGiven) noexcept {
    const HRESULT hr = CheckContext(context, ClientKind::Plain);
    return SUCCEEDED(hr) && !argumentsAreGiven ? E_INVALIDARG : hr;
}

bool HasCompletionPort(const QRT_CLIENT_CONTEXT& context) noexcept {
    return context.m_CompletionPort != INVALID_HANDLE_VALUE;
}

void Free(const QRT_CLIENT_CONTEXT& context, void* block) noexcept {
    if (block)
        context.m_Free(context.m_AllocatorContext, &block);
}

/// Takes over `block`. The driver waits for an answer also to a message that the caller never sees.
HRESULT Deliver(QRT_CLIENT_CONTEXT& context, void* block, const MessageOutputs& outputs) noexcept {
    ContextBuffer longBuffer;
    uint32_t total = 0;
    const HRESULT hr = CompleteMessage(context, ClientLayout, block, longBuffer, total);
    if (FAILED(hr)) {
        QRT_ReplyMessage(block, &context, {});
        Free(context, block);
        return hr == E_UNEXPECTED ? hr : E_OUTOFMEMORY;
    }
    if (longBuffer)
        Free(context, std::exchange(block, longBuffer.Detach()));
    outputs.Set(block, total);
    return S_OK;
}

/// After a success `block` is a new block with a read in it. `done` may be null.
HRESULT StartClientRead(QRT_CLIENT_CONTEXT& context, HANDLE done, void*& block) noexcept {
    ContextBuffer buffer(context, ClientLayout.blockSize, AllocationTag::ClientMessageBlock);
    if (!buffer)
        return E_OUTOFMEMORY;
    if (const HRESULT hr = StartRead(context, ClientLayout, buffer.Data(), done); FAILED(hr) && hr != ReadPending)
        return hr;
    block = buffer.Detach();
    return S_OK;
}

HRESULT ReadSynchronously(QRT_CLIENT_CONTEXT& context, const MessageOutputs& outputs) noexcept {
    // The port's own signal would not tell this thread's read from another's.
    const oxa::KernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done)
        return E_OUTOFMEMORY;
    void* block = nullptr;
    if (const HRESULT hr = StartClientRead(context, done.Get(), block); FAILED(hr))
        return hr;

    DWORD size = 0;
    if (GetOverlappedResult(context.m_Port, static_cast<OVERLAPPED*>(block), &size, TRUE))
        return Deliver(context, block, outputs);
    const DWORD error = GetLastError();
    Free(context, block);
    return HRESULT_FROM_WIN32(error);
}

/// The verdict that holds the event back until the real one has followed as a request.
ClientVerdict Pending(ClientVerdict verdict) noexcept {
    constexpr uint32_t ShortestTimeout = 10;
    return {verdict[0], ReplyVerdictFlags::Pend, std::max(verdict[2], ShortestTimeout), 0};
}

} // namespace

HRESULT QRT_ClientQueueRead(QRT_CLIENT_CONTEXT* context, void** message, uint32_t* total, void** data) noexcept {
    if (const HRESULT hr = CheckClient(context, message); FAILED(hr))
        return hr;
    const MessageOutputs outputs = {message, total, data};
    outputs.Set(nullptr, 0);
    return HasCompletionPort(*context) ? StartClientRead(*context, nullptr, *message)
                                       : ReadSynchronously(*context, outputs);
}

HRESULT QRT_ClientWaitMessage(QRT_CLIENT_CONTEXT* context, uint32_t timeoutMs, void** message, uint32_t* total,
                              void** data) noexcept {
    if (const HRESULT hr = CheckClient(context, message); FAILED(hr))
        return hr;
    if (!HasCompletionPort(*context))
        return E_INVALIDARG;
    const MessageOutputs outputs = {message, total, data};
    outputs.Set(nullptr, 0);

    void* block = nullptr;
    const HRESULT hr = WaitForRead(*context, timeoutMs, block);
    if (SUCCEEDED(hr))
        return Deliver(*context, block, outputs);
    Free(*context, block);
    return hr;
}

HRESULT QRT_ClientGetNextMessage(QRT_CLIENT_CONTEXT* context, void** message, uint32_t* total, void** data,
                                 uint32_t timeoutMs, const std::atomic<uint32_t>* stop) noexcept {
    if (const HRESULT hr = CheckClient(context, message); FAILED(hr))
        return hr;
    if (!HasCompletionPort(*context))
        return timeoutMs == INFINITE ? QRT_ClientQueueRead(context, message, total, data) : E_INVALIDARG;

    if (--context->m_PendingReads < 0) {
        ++context->m_PendingReads;
        if (const HRESULT hr = QRT_ClientQueueRead(context, message, total, data); FAILED(hr))
            return hr;
    }
    HRESULT hr;
    do {
        hr = QRT_ClientWaitMessage(context, timeoutMs, message, total, data);
    } while (hr == E_PENDING && !(stop && *stop));
    if (hr == E_PENDING)
        ++context->m_PendingReads;
    return hr;
}

void* QRT_ClientCompleteMessage(QRT_CLIENT_CONTEXT* context, void* block, uint32_t* total) noexcept {
    void* message = nullptr;
    if (SUCCEEDED(CheckClient(context, block)))
        Deliver(*context, block, {&message, total, nullptr});
    return message;
}

HRESULT QRT_ClientFreeMessage(QRT_CLIENT_CONTEXT* context, void** message) noexcept {
    const HRESULT hr = CheckClient(context, message);
    if (SUCCEEDED(hr))
        Free(*context, std::exchange(*message, nullptr));
    return hr;
}

HRESULT QRT_ClientFreeMessageIfSet(QRT_CLIENT_CONTEXT* context, void** message) noexcept {
    return QRT_ClientFreeMessage(context, message);
}

HRESULT QRT_ReplyMessage(const void* message, QRT_CLIENT_CONTEXT* context, const ClientVerdict& verdict) noexcept {
    if (const HRESULT hr = CheckClient(context, message); FAILED(hr))
        return hr;
    ClientReply reply = {.m_MessageId = static_cast<const ClientMessageBlock*>(message)->m_FilterHeader.MessageId,
                         .m_Verdict = verdict};
    return FilterReplyMessage(context->m_Port, reinterpret_cast<FILTER_REPLY_HEADER*>(&reply), sizeof reply);
}

HRESULT QRT_ClientReplyWithData(QRT_CLIENT_CONTEXT* context, void* message, const ClientReplyBlock* block) noexcept {
    if (const HRESULT hr = CheckClient(context, message && block); FAILED(hr))
        return hr;
    const uint32_t length = QRT_ClientMessageHasFlag2000(message) ? block->m_Length : 0;

    uint32_t& flags = static_cast<ClientMessageBlock*>(message)->m_Head.m_Flags;
    if (!(flags & ClientMessageHead::RepliedFlag)) {
        const ClientVerdict verdict = {block->m_Verdict[0], block->m_Verdict[1], block->m_Verdict[2], 0};
        const bool replyIsEnough = !(verdict[1] & ReplyVerdictFlags::Impersonate) && length == 0;
        const HRESULT hr = QRT_ReplyMessage(message, context, replyIsEnough ? verdict : Pending(verdict));
        flags |= ClientMessageHead::RepliedFlag;
        if (replyIsEnough || FAILED(hr))
            return hr;
    }
    return SendLateVerdict(context, message, {block->m_Verdict[0], block->m_Verdict[1], block->m_Verdict[2], length},
                           oxa::ViewBytes(block + 1, length));
}

HRESULT QRT_ClientAppendReplyItem(QRT_CLIENT_CONTEXT* context, ClientReplyBlock** block,
                                  const ClientReplyItem* item) noexcept {
    struct CountedBlock {
        ClientReplyBlock m_Head = {{}, sizeof m_Count};
        uint32_t m_Count = 0;
    };

    if (const HRESULT hr = CheckClient(context, block && item); FAILED(hr))
        return hr;
    const CountedBlock empty;
    const ClientReplyBlock& old = *block ? **block : empty.m_Head;
    const auto size = oxa::CheckedSum(sizeof old, old.m_Length, sizeof *item, item->m_Length);
    if (!size || old.m_Length < sizeof empty.m_Count)
        return E_INVALIDARG;
    ContextBuffer grown(*context, *size, AllocationTag::Name);
    if (!grown)
        return E_OUTOFMEMORY;

    const uint32_t oldSize = sizeof old + old.m_Length;
    std::memcpy(grown.Data(), &old, oldSize);
    std::memcpy(grown.Data() + oldSize, item, *size - oldSize);
    auto& counted = *static_cast<CountedBlock*>(grown.Detach());
    counted.m_Head.m_Length = *size - sizeof old;
    ++counted.m_Count;
    Free(*context, std::exchange(*block, &counted.m_Head));
    return S_OK;
}

bool QRT_ClientMessageHasFlag2000(const void* message) noexcept {
    return message && (HeadOf(message).m_Flags & ClientMessageHead::TakesReplyDataFlag);
}

uint32_t QRT_ClientMessageFileContextId(const void* message) noexcept {
    return message ? HeadOf(message).m_FileContextId : 0;
}

void* QRT_ClientMessageData(void* message) noexcept {
    return message ? &static_cast<ClientMessageBlock*>(message)->m_Head : nullptr;
}

const EventParameter* QRT_ClientFindParameter(const void* records, uint32_t size, uint32_t count, uint32_t id,
                                              bool strict) noexcept {
    const ParameterList parameters(oxa::ViewBytes(records, records ? size : 0), 0, count);
    oxa::ByteView value;
    if (oxa::Failed(parameters.Find(id, value, strict ? EventParameter::PresentFlag : 0)))
        return nullptr;
    return reinterpret_cast<const EventParameter*>(value.data() - sizeof(EventParameter));
}

const EventParameter* QRT_ClientMessageFindParameter(const void* message, uint32_t bufferSize, uint32_t id,
                                                     bool strict) noexcept {
    if (!message)
        return nullptr;
    const ClientMessageHead& head = HeadOf(message);
    if (head.m_Size < sizeof head)
        return nullptr;
    if (bufferSize != 0 && uint64_t{head.m_Size} + sizeof(FILTER_MESSAGE_HEADER) > bufferSize)
        return nullptr;
    return QRT_ClientFindParameter(&head + 1, head.m_Size - sizeof head, head.m_ParamCount, id, strict);
}
