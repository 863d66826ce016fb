#include "driver_client/client_file_requests.h"

#include "driver_client/file_context_request.h"
#include "driver_client/generic_requests.h"
#include "driver_client/item_list.h"
#include "driver_client/sized_fetch.h"

using namespace qrt;

namespace {

class MessageFileRequest : public FileContextRequest {
public:
    MessageFileRequest(QRT_CLIENT_CONTEXT* context, const void* message, FileSubCommand subCommand,
                       uint32_t payloadSize = 0) noexcept
        : FileContextRequest(context, ClientKind::Plain, QRT_ClientMessageFileContextId(message),
                             {.m_SubCommand = subCommand, .m_PayloadSize = payloadSize}) {
        Require(message != nullptr);
    }
};

HRESULT QueryBounded(QRT_CLIENT_CONTEXT* context, Request&& request, uint32_t capacity, AllocationTag tag, void** reply,
                     uint32_t* size) noexcept {
    Put(reply, nullptr);
    ReplyBlock block(context, tag);
    return block.HandOut(FetchOnce(block, request.Require(reply != nullptr), capacity, 1, E_FAIL), reply, size);
}

} // namespace

HRESULT qrt::SendLateVerdict(QRT_CLIENT_CONTEXT* context, const void* message, const ClientVerdict& verdict,
                             oxa::ByteView data) noexcept {
    return MessageFileRequest(context, message, FileSubCommand::LateVerdict, sizeof verdict + data.size())
        .Tag(AllocationTag::Name)
        .Value(verdict)
        .Bytes(data.data(), data.size())
        .Send();
}

HRESULT QRT_SendClientFileContextRequest(QRT_CLIENT_CONTEXT* context, const void* message, const void* subRecord,
                                         uint32_t subSize, void* reply, uint32_t* replySize) noexcept {
    if (const HRESULT hr = CheckContext(context, ClientKind::Plain); FAILED(hr))
        return hr;
    if (!message)
        return E_INVALIDARG;
    return QRT_SendFileContextRequest(context, QRT_ClientMessageFileContextId(message), subRecord, subSize, reply,
                                      replySize);
}

HRESULT QRT_ClientQueryFileContext4(QRT_CLIENT_CONTEXT* context, const void* message, void** reply,
                                    uint32_t* size) noexcept {
    return QueryBounded(context, MessageFileRequest(context, message, FileSubCommand::Query4), 128,
                        AllocationTag::SmallFileQuery, reply, size);
}

HRESULT QRT_ClientQueryFileContext5(QRT_CLIENT_CONTEXT* context, const void* message, void** reply,
                                    uint32_t* size) noexcept {
    return QueryBounded(context, MessageFileRequest(context, message, FileSubCommand::Query5), 2048,
                        AllocationTag::LargeFileQuery, reply, size);
}

HRESULT QRT_ClientQueryFileContext8(QRT_CLIENT_CONTEXT* context, const void* message, void** reply,
                                    uint32_t* size) noexcept {
    MessageFileRequest request(context, message, FileSubCommand::Query8);
    uint32_t needed = 0;
    if (const HRESULT hr = ProbeSize(request.Require(reply && size), &needed, E_FAIL); FAILED(hr))
        return hr;
    ReplyBlock block(context, AllocationTag::ProbedFileQuery);
    return block.HandOut(FetchOnce(block, request, needed, 1), reply, size);
}

HRESULT QRT_ClientFileContextSet6(QRT_CLIENT_CONTEXT* context, const void* message,
                                  const ClientVerdict& verdict) noexcept {
    return SendLateVerdict(context, message, verdict, {});
}

HRESULT QRT_ClientMessageRequest7(QRT_CLIENT_CONTEXT* context, const void* message) noexcept {
    return MessageFileRequest(context, message, FileSubCommand::Request7).Send();
}

HRESULT QRT_ClientGetFileId(QRT_CLIENT_CONTEXT* context, const void* message, void* fileId, uint32_t* size) noexcept {
    constexpr uint32_t FileIdSize = 16;

    MessageFileRequest request(context, message, FileSubCommand::FileId);
    if (SUCCEEDED(request.Require(fileId && FieldOf(size) == FileIdSize).Status()))
        Put(static_cast<std::array<uint8_t, FileIdSize>*>(fileId), {});
    return request.SendCounted(fileId, size);
}

HRESULT QRT_ParseClientListRecord(const void* reply, uint32_t size, uint32_t* offset,
                                  ClientListRecord* record) noexcept {
    enum : uint32_t { Value = 1, Data3 = 3, Data13 = 13 };

    if (!reply || !offset || !record)
        return E_INVALIDARG;
    *record = {};
    if (*offset == size)
        return E_FAIL;
    return ParseRecord(reply, size, offset, Value, [&](const Item& item) {
        if (item.type == Value) {
            Store(item, record->value);
        } else if (item.type == Data3 || item.type == Data13) {
            record->data = item.data;
            record->dataType = item.type;
        }
    });
}
