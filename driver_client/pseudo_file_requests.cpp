#include "driver_client/pseudo_file_requests.h"

#include "driver_client/request.h"

#include <winternl.h>

using namespace qrt;

namespace {

#pragma pack(push, 4)
struct FileInfoReply {
    uint32_t m_Attributes;
    uint64_t m_DriverValue;
    uint64_t m_CreationTime;
    uint64_t m_LastAccessTime;
    uint64_t m_LastWriteTime;
};
#pragma pack(pop)
static_assert(sizeof(FileInfoReply) == 36);

Request& DescribeOpen(Request&& request, const WideText& path, uint32_t desiredAccess) noexcept {
    constexpr uint32_t DriverWord = 3;

    return request.Tag(AllocationTag::Name)
        .Require(path.size != 0 && path.characters[1] != L':')
        .U32(desiredAccess)
        .U32(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
        .U32(FILE_OPEN)
        .U32(FILE_SYNCHRONOUS_IO_NONALERT | FILE_NO_INTERMEDIATE_BUFFERING)
        .Zeros(8)
        .U32(DriverWord)
        .Text(path);
}

Request& WithHandle(Request&& request, const void* handle, uint32_t handleSize) noexcept {
    return request.Tag(AllocationTag::Name).Require(handleSize != 0).Bytes(handle, handleSize);
}

/// The size of a handle as a block. That of the invalid handle is 0, which every `Ex` form refuses.
uint32_t BlockSize(PseudoFileHandle handle) noexcept {
    return handle != 0 ? sizeof handle : 0;
}

} // namespace

HRESULT QRT_PseudoFileOpen(QRT_CLIENT_CONTEXT* context, const wchar_t* ntPath, uint32_t desiredAccess,
                           PseudoFileHandle* handle) noexcept {
    return DescribeOpen({context, ClientKind::Any, Command::PseudoFileOpen}, ntPath, desiredAccess).SendAtLeast(handle);
}

HRESULT QRT_PseudoFileOpenEx(QRT_CLIENT_CONTEXT* context, const wchar_t* ntPath, void* handle,
                             uint32_t* handleSize) noexcept {
    return DescribeOpen({context, ClientKind::Any, Command::PseudoFileOpen}, ntPath, SYNCHRONIZE | FILE_READ_DATA)
        .SendSized(handle, handleSize, sizeof(PseudoFileHandle), InvalidData);
}

HRESULT QRT_PseudoFileOpenChecked(QRT_CLIENT_CONTEXT* context, const wchar_t* ntPath, void* handle,
                                  uint32_t* handleSize) noexcept {
    return handle ? QRT_PseudoFileOpenEx(context, ntPath, handle, handleSize) : E_INVALIDARG;
}

HRESULT QRT_PseudoFileRead(QRT_CLIENT_CONTEXT* context, PseudoFileHandle handle, void* buffer, uint64_t offset,
                           uint32_t* size) noexcept {
    return QRT_PseudoFileReadEx(context, &handle, BlockSize(handle), buffer, offset, size);
}

HRESULT QRT_PseudoFileReadEx(QRT_CLIENT_CONTEXT* context, const void* handle, uint32_t handleSize, void* buffer,
                             uint64_t offset, uint32_t* size) noexcept {
    const uint32_t wanted = FieldOf(size);
    uint32_t returned = 0;
    const HRESULT hr = Request(context, ClientKind::Any, Command::PseudoFileRead)
                           .Tag(AllocationTag::Name)
                           .Require(handleSize != 0 && buffer && wanted != 0)
                           .U32(wanted)
                           .U64(offset)
                           .Bytes(handle, handleSize)
                           .Zeros(8)
                           .Send(buffer, wanted, &returned);
    if (SUCCEEDED(hr))
        Put(size, returned);
    return hr;
}

HRESULT QRT_PseudoFileClose(QRT_CLIENT_CONTEXT* context, PseudoFileHandle handle) noexcept {
    return QRT_PseudoFileCloseEx(context, &handle, BlockSize(handle));
}

HRESULT QRT_PseudoFileCloseEx(QRT_CLIENT_CONTEXT* context, const void* handle, uint32_t handleSize) noexcept {
    return WithHandle({context, ClientKind::Any, Command::PseudoFileClose}, handle, handleSize).Send();
}

HRESULT QRT_PseudoFileGetSize(QRT_CLIENT_CONTEXT* context, PseudoFileHandle handle, uint64_t* size) noexcept {
    return QRT_PseudoFileGetSizeEx(context, &handle, sizeof handle, size);
}

HRESULT QRT_PseudoFileGetSizeEx(QRT_CLIENT_CONTEXT* context, const void* handle, uint32_t handleSize,
                                uint64_t* size) noexcept {
    return WithHandle({context, ClientKind::Any, Command::PseudoFileGetSize}, handle, handleSize).SendAtLeast(size);
}

HRESULT QRT_PseudoFileRequest9a(QRT_CLIENT_CONTEXT* context, PseudoFileHandle handle, uint32_t* value) noexcept {
    return QRT_PseudoFileRequest9aEx(context, &handle, sizeof handle, value);
}

HRESULT QRT_PseudoFileRequest9aEx(QRT_CLIENT_CONTEXT* context, const void* handle, uint32_t handleSize,
                                  uint32_t* value) noexcept {
    return WithHandle({context, ClientKind::Any, Command::PseudoFileRequest9a}, handle, handleSize)
        .SendAtLeast(value, 0);
}

HRESULT QRT_GetFileInfo(QRT_CLIENT_CONTEXT* context, PseudoFileHandle handle, uint32_t* attributes,
                        uint64_t* driverValue, uint64_t* creationTime, uint64_t* lastAccessTime,
                        uint64_t* lastWriteTime) noexcept {
    FileInfoReply reply = {};
    const HRESULT hr = Request(context, ClientKind::Any, Command::GetFileInfo)
                           .Require(attributes && driverValue && creationTime && lastAccessTime && lastWriteTime)
                           .U64(handle)
                           .SendAtLeast(&reply);
    if (SUCCEEDED(hr)) {
        Put(attributes, reply.m_Attributes);
        Put(driverValue, reply.m_DriverValue);
        Put(creationTime, reply.m_CreationTime);
        Put(lastAccessTime, reply.m_LastAccessTime);
        Put(lastWriteTime, reply.m_LastWriteTime);
    }
    return hr;
}

HRESULT QRT_GetFileMD5(QRT_CLIENT_CONTEXT* context, PseudoFileHandle handle, oxa::hash::md5_t* digest) noexcept {
    return Request(context, ClientKind::Any, Command::GetFileMD5).U64(handle).SendExact(digest, InvalidData);
}
