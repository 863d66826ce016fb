#include "driver_client/event_file_requests.h"

#include "driver_client/file_context_request.h"
#include "driver_client/generic_requests.h"

using namespace qrt;

namespace {

using FileRecord = std::array<uint8_t, 16>;

struct ChangeRecordReply {
    FileRecord m_Record;
    uint32_t m_Flags;
};
static_assert(sizeof(ChangeRecordReply) == 20);

} // namespace

uint32_t QRT_GetEventFileContextId(const void* event) noexcept {
    return FieldOf(event);
}

HRESULT QRT_AgSendFileContextRequest(QRT_CLIENT_CONTEXT* context, const void* event, const void* subRecord,
                                     uint32_t subSize, void* reply, uint32_t* replySize) noexcept {
    if (const HRESULT hr = event ? CheckContext(context, ClientKind::Application) : E_INVALIDARG; FAILED(hr))
        return hr;
    return QRT_SendFileContextRequest(context, QRT_GetEventFileContextId(event), subRecord, subSize, reply, replySize);
}

HRESULT QRT_GetFileIdForEvent(QRT_CLIENT_CONTEXT* context, const void* event, void* fileId) noexcept {
    constexpr uint32_t IdentitySize = 12;

    return EventFileRequest(context, event, {FileSubCommand::FileId})
        .SendAtLeast(static_cast<FileRecord*>(fileId), IdentitySize);
}

HRESULT QRT_Ostrel3_QueryFileForEvent(QRT_CLIENT_CONTEXT* context, const void* event, void* record,
                                      uint32_t* flags) noexcept {
    ChangeRecordReply reply = {};
    const HRESULT hr = EventFileRequest(context, event, {FileSubCommand::ChangeRecord})
                           .Require(record != nullptr)
                           .SendAtLeast(&reply, sizeof reply.m_Record);
    if (SUCCEEDED(hr)) {
        Put(static_cast<FileRecord*>(record), reply.m_Record);
        Put(flags, reply.m_Flags);
    }
    return hr;
}

HRESULT QRT_ReadFileForEvent(QRT_CLIENT_CONTEXT* context, const void* event, uint64_t offset, void* buffer,
                             uint32_t* size) noexcept {
    uint32_t count = FieldOf(size);
    const HRESULT hr = EventFileRequest(context, event, {.m_SubCommand = FileSubCommand::Read, .m_Offset = offset})
                           .Require(size && (buffer || count == 0))
                           .SendCounted(buffer, &count);
    if (SUCCEEDED(hr))
        Put(size, count);
    return hr;
}

HRESULT QRT_GetFileSizeForEvent(QRT_CLIENT_CONTEXT* context, const void* event, uint64_t* size) noexcept {
    return EventFileRequest(context, event, {FileSubCommand::Size}).SendAtLeast(size);
}

HRESULT QRT_GetFileBasicInfoForEvent(QRT_CLIENT_CONTEXT* context, const void* event,
                                     NT_FILE_BASIC_INFORMATION* information) noexcept {
    // The padding behind the attributes may be missing.
    constexpr uint32_t Used = offsetof(NT_FILE_BASIC_INFORMATION, FileAttributes) + sizeof(uint32_t);

    return EventFileRequest(context, event, {FileSubCommand::BasicInformation}).SendAtLeast(information, Used);
}
