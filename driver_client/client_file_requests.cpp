#include "driver_client/client_file_requests.h"

#include "driver_client/generic_requests.h"
#include "driver_client/item_list.h"
#include "driver_client/sized_fetch.h"

using namespace qrt;

namespace {

enum class SubCommand : uint32_t { Query4 = 4, Query5 = 5, LateVerdict = 6, Request7 = 7, Query8 = 8, FileId = 0xe };

/// A file-context request up to its payload, of which `payloadSize` bytes are still to come.
class FileRequest : public Request {
public:
    FileRequest(QRT_CLIENT_CONTEXT* context, const void* message, SubCommand subCommand,
                uint32_t payloadSize = 0) noexcept
        : Request(context, ClientKind::Plain, Command::FileContext) {
        Require(message != nullptr).U32(QRT_ClientMessageFileContextId(message));
        Value(subCommand).U64(0).U32(payloadSize);
    }
};

HRESULT QueryBounded(QRT_CLIENT_CONTEXT* context, Request&& request, uint32_t capacity, AllocationTag tag, void** reply,
                     uint32_t* size) noexcept {
    if (FAILED(request.Require(reply != nullptr).Status()))
        return request.Status();
    *reply = nullptr;
    ReplyBlock block(context, tag);
    const auto read = [&](void* buffer, uint32_t, uint32_t* returned) {
        *returned = capacity;
        return SUCCEEDED(request.SendSized(buffer, returned, 1)) ? S_OK : E_FAIL;
    };
    return block.HandOut(Fetch(block, capacity, read), reply, size);
}

} // namespace

HRESULT qrt::SendLateVerdict(QRT_CLIENT_CONTEXT* context, const void* message, const ClientVerdict& verdict,
                             oxa::ByteView data) noexcept {
    return FileRequest(context, message, SubCommand::LateVerdict, sizeof verdict + data.size())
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
    return QueryBounded(context, FileRequest(context, message, SubCommand::Query4), 128, AllocationTag::SmallFileQuery,
                        reply, size);
}

HRESULT QRT_ClientQueryFileContext5(QRT_CLIENT_CONTEXT* context, const void* message, void** reply,
                                    uint32_t* size) noexcept {
    return QueryBounded(context, FileRequest(context, message, SubCommand::Query5), 2048, AllocationTag::LargeFileQuery,
                        reply, size);
}

HRESULT QRT_ClientQueryFileContext8(QRT_CLIENT_CONTEXT* context, const void* message, void** reply,
                                    uint32_t* size) noexcept {
    FileRequest request(context, message, SubCommand::Query8);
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
    return FileRequest(context, message, SubCommand::Request7).Send();
}

HRESULT QRT_ClientGetFileId(QRT_CLIENT_CONTEXT* context, const void* message, void* fileId, uint32_t* size) noexcept {
    constexpr uint32_t FileIdSize = 16;

    FileRequest request(context, message, SubCommand::FileId);
    if (FAILED(request.Require(fileId && size && *size == FileIdSize).Status()))
        return request.Status();
    std::memset(fileId, 0, FileIdSize);
    return request.Send(fileId, FileIdSize, size);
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
