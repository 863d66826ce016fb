#include "driver_client/encryption_requests.h"

#include "driver_client/file_context_request.h"
#include "driver_client/generic_requests.h"

using namespace qrt;
using oxa::ByteView;

namespace {

constexpr uint32_t HandleSize = sizeof(HANDLE);

/// Opens with the head of a request about an open file. The fields that name the file are the caller's to add.
class FileRequest : public Request {
public:
    FileRequest(QRT_CLIENT_CONTEXT* context, Command command, HANDLE file) noexcept
        : Request(context, ClientKind::Any, command) {
        Tag(AllocationTag::Name).Require(file != nullptr).U32(0).U32(HandleSize).U32(0);
    }
};

/// Bad arguments count before the client's kind.
class EncryptionSubRequest : public FileContextRequest {
public:
    EncryptionSubRequest(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, FileSubCommand subCommand,
                         AllocationTag tag, bool argumentsValid, uint32_t payloadSize = 0,
                         ClientKind kind = ClientKind::Application) noexcept
        : FileContextRequest(context, ClientKind::Any, fileContextId,
                             {.m_SubCommand = subCommand, .m_PayloadSize = payloadSize}) {
        Tag(tag).Require(argumentsValid).RequireKind(kind);
    }
};

HRESULT SendFileData(Request& request, HANDLE file, ByteView data) noexcept {
    return request.Require(!data.empty())
        .U32(data.size())
        .U32(HandleSize)
        .Value(file)
        .Bytes(data.data(), data.size())
        .Send();
}

Request& WithFileValues(Request&& request, HANDLE file, uint32_t first, uint32_t second) noexcept {
    return request.Require(file != nullptr).U64(0).U32(first).U32(second).U32(HandleSize).U32(0).Value(file);
}

HRESULT SendEventFileData(QRT_CLIENT_CONTEXT* context, ClientKind kind, uint32_t fileContextId,
                          FileSubCommand subCommand, AllocationTag tag, ByteView data) noexcept {
    return EncryptionSubRequest(context, fileContextId, subCommand, tag, !data.empty(), data.size(), kind)
        .Bytes(data.data(), data.size())
        .Send();
}

bool IsBufferOrProbe(const void* buffer, const uint32_t* size) noexcept {
    return size && (buffer || *size == 0);
}

HRESULT SwitchVolume(QRT_CLIENT_CONTEXT* context, const WideText& name, bool enable) noexcept {
    return Request(context, ClientKind::Any, Command::SwitchFullDiskEncryption)
        .Tag(AllocationTag::FullDiskEncryption)
        .Require(name.size < MAX_PATH * sizeof(wchar_t))
        .U8(enable)
        .TerminatedText(name)
        .Send();
}

} // namespace

HRESULT QRT_SetFileEncryptionData(QRT_CLIENT_CONTEXT* context, HANDLE file, ByteView data) noexcept {
    return SendFileData(FileRequest(context, Command::SetEncryptionData, file).Wiped(), file, data);
}

HRESULT QRT_SetFileEncryptionData2(QRT_CLIENT_CONTEXT* context, HANDLE file, ByteView first, ByteView second) noexcept {
    return FileRequest(context, Command::SetEncryptionData2, file)
        .Wiped()
        .Require(!first.empty() && !second.empty())
        .U32(first.size())
        .U32(HandleSize)
        .U32(second.size())
        .U32(HandleSize + first.size())
        .Value(file)
        .Bytes(first.data(), first.size())
        .Bytes(second.data(), second.size())
        .Send();
}

HRESULT QRT_GetFileEncryptionMetaInfo(QRT_CLIENT_CONTEXT* context, HANDLE file, void* buffer, uint32_t* size) noexcept {
    return FileRequest(context, Command::GetEncryptionMetaInfo, file)
        .Require(IsBufferOrProbe(buffer, size))
        .Value(file)
        .SendCounted(buffer, size);
}

HRESULT QRT_UpdateFileEncryptionMetaInfo(QRT_CLIENT_CONTEXT* context, HANDLE file, ByteView data) noexcept {
    FileRequest request(context, Command::UpdateEncryptionMetaInfo, file);
    return SendFileData(request, file, data);
}

HRESULT QRT_Request641(QRT_CLIENT_CONTEXT* context, HANDLE file) noexcept {
    return FileRequest(context, Command::Request641, file).Value(file).Send();
}

HRESULT QRT_Request642(QRT_CLIENT_CONTEXT* context, HANDLE file, uint8_t* value) noexcept {
    return FileRequest(context, Command::Request642, file).Value(file).SendAtLeast(value, 0);
}

HRESULT QRT_Request672(QRT_CLIENT_CONTEXT* context, HANDLE file, uint32_t first, uint32_t second, void* reply,
                       uint32_t capacity) noexcept {
    return WithFileValues({context, ClientKind::Any, Command::Request672}, file, first, second)
        .RequireBuffer(reply, &capacity)
        .Send(reply, capacity);
}

HRESULT QRT_Request673(QRT_CLIENT_CONTEXT* context, HANDLE file, uint32_t first, uint32_t second,
                       uint64_t* value) noexcept {
    return WithFileValues({context, ClientKind::Any, Command::Request673}, file, first, second).SendAtLeast(value, 0);
}

HRESULT QRT_ClientEventFileRequest10(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, ByteView data) noexcept {
    return SendEventFileData(context, ClientKind::Plain, fileContextId, FileSubCommand::Request10,
                             AllocationTag::ClientEventFileRequest10, data);
}

HRESULT QRT_EventFileRequest10(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, ByteView data) noexcept {
    return SendEventFileData(context, ClientKind::Application, fileContextId, FileSubCommand::Request10,
                             AllocationTag::EventFileRequest10, data);
}

HRESULT QRT_EventFileRequest13(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, ByteView first,
                               ByteView second) noexcept {
    return EncryptionSubRequest(context, fileContextId, FileSubCommand::Request13, AllocationTag::EventFileRequest13,
                                !first.empty() && !second.empty(), 2 * sizeof(uint32_t) + first.size() + second.size())
        .U32(first.size())
        .U32(second.size())
        .Bytes(first.data(), first.size())
        .Bytes(second.data(), second.size())
        .Send();
}

HRESULT QRT_EventFileRequest14(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, ByteView data) noexcept {
    return SendEventFileData(context, ClientKind::Application, fileContextId, FileSubCommand::Request14,
                             AllocationTag::EventFileRequest14, data);
}

HRESULT QRT_EventFileRequest15(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, void* buffer,
                               uint32_t* size) noexcept {
    return EncryptionSubRequest(context, fileContextId, FileSubCommand::Request15, AllocationTag::EventFileRequest15,
                                IsBufferOrProbe(buffer, size))
        .SendCounted(buffer, size);
}

HRESULT QRT_EventFileRequest16(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint8_t* value) noexcept {
    return EncryptionSubRequest(context, fileContextId, FileSubCommand::Request16, AllocationTag::EventFileRequest16,
                                value != nullptr)
        .SendAtLeast(value, 0);
}

HRESULT QRT_EventFileRequest17(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId) noexcept {
    return EncryptionSubRequest(context, fileContextId, FileSubCommand::Request17, AllocationTag::EventFileRequest17,
                                true)
        .Send();
}

HRESULT QRT_Request648(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request648);
}

HRESULT QRT_Request649(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request649);
}

HRESULT QRT_FdeEnableForVolume(QRT_CLIENT_CONTEXT* context, const wchar_t* volumeName) noexcept {
    return SwitchVolume(context, volumeName, true);
}

HRESULT QRT_FdeDisableForVolume(QRT_CLIENT_CONTEXT* context, const wchar_t* volumeName) noexcept {
    return SwitchVolume(context, volumeName, false);
}

HRESULT QRT_SetFileEncryptedState(QRT_CLIENT_CONTEXT*) noexcept {
    return E_NOTIMPL;
}

HRESULT QRT_SetFileEncryptedStateEx(QRT_CLIENT_CONTEXT*) noexcept {
    return E_NOTIMPL;
}

HRESULT QRT_GetFileEncryptedState(QRT_CLIENT_CONTEXT*) noexcept {
    return E_NOTIMPL;
}

HRESULT QRT_DecryptCopyDestination(QRT_CLIENT_CONTEXT*) noexcept {
    return E_NOTIMPL;
}

HRESULT QRT_GetEventFileEncryptionMetaInfo(QRT_CLIENT_CONTEXT*) noexcept {
    return E_NOTIMPL;
}

HRESULT QRT_UpdateEventFileEncryptionMetaInfo(QRT_CLIENT_CONTEXT*) noexcept {
    return E_NOTIMPL;
}

HRESULT QRT_EncryptionNotSupported() noexcept {
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
}
