#include "driver_client/message_transport.h"

#include "driver_client/request.h"

#include <fltuser.h>

using namespace qrt;

namespace {

constexpr ReceiveLayout ApplicationLayout = {MessageBlockSize, MessageDataOffset, Command::MessageTail};

static_assert(sizeof(FILTER_MESSAGE_HEADER) == sizeof(QRT_MESSAGE_BLOCK::m_FilterHeader));
static_assert(sizeof(DriverRequestHeader) == ReplyHeaderRoom);

struct MessageHead {
    uint32_t m_Mark;
    uint32_t m_Size;
};

struct VerdictRequest {
    DriverRequestHeader m_Request;
    QRTIF_MULREPLY_EVENT_HDR m_Reply;
};

uint32_t DataCapacity(const ReceiveLayout& layout) {
    return layout.blockSize - layout.dataOffset;
}

/// What the finished read has delivered. Behind it, a block still holds an earlier message.
oxa::ByteView DeliveredData(const ReceiveLayout& layout, const void* block) {
    const size_t delivered = static_cast<const OVERLAPPED*>(block)->InternalHigh;
    const size_t size = delivered - std::min(delivered, sizeof(FILTER_MESSAGE_HEADER));
    return oxa::ViewBytes(block, layout.blockSize).subspan(layout.dataOffset, std::min(size, DataCapacity(layout)));
}

HRESULT ReadTail(QRT_CLIENT_CONTEXT* context, const ReceiveLayout& layout, void* destination, uint32_t expected,
                 uint32_t mark) {
    return Request(context, ClientKind::Any, layout.tailCommand)
        .U32(mark)
        .U32(DataCapacity(layout))
        .SendToFill(destination, expected);
}

HRESULT SendReply(QRT_CLIENT_CONTEXT* context, Command command, const void* message, void* reply) {
    if (const HRESULT hr = CheckContext(context, ClientKind::Application); FAILED(hr))
        return hr;
    if (!message || !reply)
        return E_INVALIDARG;

    const auto event = FieldOf<QRTIF_MULEVENT_HDR>(message, MessageDataOffset);
    auto& [request, header] = *static_cast<VerdictRequest*>(reply);
    const auto size = oxa::CheckedSum(header.m_Size, ReplyHeaderRoom);
    if (!size || *size < sizeof(VerdictRequest))
        return E_INVALIDARG;
    if (header.m_Count > event.m_FilterRecordCount || (header.m_Count != 0 && header.m_CurrentIndex >= header.m_Count))
        return E_INVALIDARG;

    request = {.m_Command = command};
    header.m_DrvPortLocalMark = event.m_DrvPortLocalMark;
    return QRT_SendRawMessage(context, reply, *size, nullptr, 0, nullptr);
}

void GiveBack(const QRT_CLIENT_CONTEXT& context, void* block) {
    if (block && context.m_GiveMessageBlock)
        context.m_GiveMessageBlock(context.m_MessageContext, block);
}

} // namespace

namespace qrt {

HRESULT StartRead(QRT_CLIENT_CONTEXT& context, const ReceiveLayout& layout, void* block, HANDLE done) noexcept {
    const uint32_t headerOffset = layout.dataOffset - sizeof(FILTER_MESSAGE_HEADER);
    auto* const header = reinterpret_cast<FILTER_MESSAGE_HEADER*>(static_cast<uint8_t*>(block) + headerOffset);
    auto* const overlapped = static_cast<OVERLAPPED*>(block);
    *overlapped = {};
    overlapped->hEvent = done;
    return FilterGetMessage(context.m_Port, header, layout.blockSize - headerOffset, overlapped);
}

HRESULT WaitForRead(QRT_CLIENT_CONTEXT& context, DWORD timeoutMs, void*& block) noexcept {
    DWORD size = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const bool succeeded = GetQueuedCompletionStatus(context.m_CompletionPort, &size, &key, &overlapped, timeoutMs);
    block = overlapped;
    if (succeeded)
        return block ? S_OK : E_ABORT;
    const DWORD error = GetLastError();
    if (error == WAIT_TIMEOUT && !block)
        return E_PENDING;
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HRESULT CompleteMessage(QRT_CLIENT_CONTEXT& context, const ReceiveLayout& layout, const void* block,
                        ContextBuffer& longBuffer, uint32_t& total) noexcept {
    const oxa::ByteView delivered = DeliveredData(layout, block);
    const MessageHead head = oxa::ReadAt<MessageHead>(delivered).value_or(MessageHead{});
    const auto size = oxa::CheckedSum(head.m_Size, layout.dataOffset);
    if (!size || head.m_Size < layout.minimumSize || delivered.size() < std::min(head.m_Size, DataCapacity(layout)))
        return E_UNEXPECTED;

    if (*size > layout.blockSize) {
        ContextBuffer buffer(context, *size, AllocationTag::LongMessage);
        if (!buffer)
            return E_OUTOFMEMORY;
        std::memcpy(buffer.Data(), block, layout.blockSize);
        uint8_t* const tail = buffer.Data() + layout.blockSize;
        if (const HRESULT hr = ReadTail(&context, layout, tail, *size - layout.blockSize, head.m_Mark); FAILED(hr))
            return hr;
        longBuffer = std::move(buffer);
    }
    total = *size;
    return S_OK;
}

} // namespace qrt

HRESULT QRT_AgQueueMessageRead(QRT_CLIENT_CONTEXT* context, void* block) noexcept {
    if (const HRESULT hr = CheckContext(context, ClientKind::Application); FAILED(hr))
        return hr;
    if (context->m_CompletionPort == INVALID_HANDLE_VALUE)
        return E_UNEXPECTED;
    if (!block)
        return E_INVALIDARG;

    if (const HRESULT hr = StartRead(*context, ApplicationLayout, block); hr != ReadPending)
        return hr;
    ++context->m_PendingReads;
    return S_OK;
}

HRESULT QRT_AgCancelMessageRead(QRT_CLIENT_CONTEXT* context, const void* block) noexcept {
    if (const HRESULT hr = CheckContext(context, ClientKind::Application); FAILED(hr))
        return hr;
    // Without an OVERLAPPED, Windows would cancel every request on the port.
    if (!block)
        return E_INVALIDARG;
    auto* const overlapped = static_cast<OVERLAPPED*>(const_cast<void*>(block));
    return CancelIoEx(context->m_Port, overlapped) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT QRT_AgGetSingleMessage(QRT_CLIENT_CONTEXT* context, void** block, void** longBuffer, void** data,
                               uint32_t* total, const void** endedRead) noexcept {
    Put(endedRead, nullptr);
    if (const HRESULT hr = CheckContext(context, ClientKind::Application); FAILED(hr))
        return hr;
    if (!block || !longBuffer)
        return E_INVALIDARG;
    if (context->m_CompletionPort == INVALID_HANDLE_VALUE)
        return E_UNEXPECTED;

    *block = *longBuffer = nullptr;
    Put(data, nullptr);
    Put(total, 0);
    --context->m_PendingReads;

    void* received = nullptr;
    uint32_t size = 0;
    HRESULT hr = WaitForRead(*context, INFINITE, received);
    Put(endedRead, received);
    if (SUCCEEDED(hr)) {
        hr = QRT_AgCompleteMessage(context, received, longBuffer, &size);
        // Without a mark of its own, the verdict would answer the block's earlier message.
        if (FAILED(hr) && DeliveredData(ApplicationLayout, received).size() >= sizeof(MessageHead::m_Mark))
            QRT_AgSetEmptyVerdict(context, received);
    }
    if (FAILED(hr)) {
        GiveBack(*context, received);
        return hr;
    }

    *block = received;
    Put(data, static_cast<uint8_t*>(*longBuffer ? *longBuffer : received) + MessageDataOffset);
    Put(total, size);
    return hr;
}

HRESULT QRT_AgCompleteMessage(QRT_CLIENT_CONTEXT* context, const void* block, void** longBuffer,
                              uint32_t* total) noexcept {
    if (!context || !block || !longBuffer || !total)
        return E_INVALIDARG;
    *total = 0;
    ContextBuffer buffer;
    const HRESULT hr = CompleteMessage(*context, ApplicationLayout, block, buffer, *total);
    *longBuffer = buffer.Detach();
    return hr;
}

HRESULT QRT_AgReadMessageTail(QRT_CLIENT_CONTEXT* context, void* destination, uint32_t expected,
                              uint32_t mark) noexcept {
    return ReadTail(context, ApplicationLayout, destination, expected, mark);
}

HRESULT QRT_AgSetVerdict(QRT_CLIENT_CONTEXT* context, const void* message, void* reply) noexcept {
    return SendReply(context, Command::Verdict, message, reply);
}

HRESULT QRT_AgSetPreVerdict(QRT_CLIENT_CONTEXT* context, const void* message, void* reply) noexcept {
    return SendReply(context, Command::PreVerdict, message, reply);
}

HRESULT QRT_AgSetEmptyVerdict(QRT_CLIENT_CONTEXT* context, const void* message) noexcept {
    VerdictRequest empty = {};
    empty.m_Reply.m_Size = sizeof empty.m_Reply;
    return QRT_AgSetVerdict(context, message, &empty);
}

bool QRT_AgMessageHasFilterFlag2000(const void* data) noexcept {
    constexpr uint32_t Flag = 0x2000;

    const uint32_t size = FieldOf<MessageHead>(data).m_Size;
    for (FilterRecordList records(oxa::ViewBytes(data, size)); const auto record = records.Next();) {
        if (record->head.m_Flags & Flag)
            return true;
    }
    return false;
}
