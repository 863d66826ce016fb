#pragma once

// The encryption of files and volumes. A null handle and an empty block of data give E_INVALIDARG.
// Requests that may carry a key leave no copy of it in memory.

#include "driver_client/context.h"

// A file that the caller has open.

HRESULT QRT_SetFileEncryptionData(QRT_CLIENT_CONTEXT* context, HANDLE file, oxa::ByteView data) noexcept;
HRESULT QRT_SetFileEncryptionData2(QRT_CLIENT_CONTEXT* context, HANDLE file, oxa::ByteView first,
                                   oxa::ByteView second) noexcept;
/// `size` is the capacity on entry and the driver's count on return. A null buffer with size 0 asks for the size.
/// Both give `qrt::NotFound` for a file without meta information.
HRESULT QRT_GetFileEncryptionMetaInfo(QRT_CLIENT_CONTEXT* context, HANDLE file, void* buffer, uint32_t* size) noexcept;
HRESULT QRT_UpdateFileEncryptionMetaInfo(QRT_CLIENT_CONTEXT* context, HANDLE file, oxa::ByteView data) noexcept;
HRESULT QRT_Request641(QRT_CLIENT_CONTEXT* context, HANDLE file) noexcept;
HRESULT QRT_Request642(QRT_CLIENT_CONTEXT* context, HANDLE file, uint8_t* value) noexcept;
HRESULT QRT_Request672(QRT_CLIENT_CONTEXT* context, HANDLE file, uint32_t first, uint32_t second, void* reply,
                       uint32_t capacity) noexcept;
/// What the driver leaves out of `value` is zero.
HRESULT QRT_Request673(QRT_CLIENT_CONTEXT* context, HANDLE file, uint32_t first, uint32_t second,
                       uint64_t* value) noexcept;

// The file of an event. The first is for plain clients, the others are for the application client.

HRESULT QRT_ClientEventFileRequest10(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, oxa::ByteView data) noexcept;
HRESULT QRT_EventFileRequest10(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, oxa::ByteView data) noexcept;
HRESULT QRT_EventFileRequest13(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, oxa::ByteView first,
                               oxa::ByteView second) noexcept;
HRESULT QRT_EventFileRequest14(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, oxa::ByteView data) noexcept;
/// `size` is as for `QRT_GetFileEncryptionMetaInfo`.
HRESULT QRT_EventFileRequest15(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, void* buffer,
                               uint32_t* size) noexcept;
HRESULT QRT_EventFileRequest16(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint8_t* value) noexcept;
HRESULT QRT_EventFileRequest17(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId) noexcept;

// Switches.

HRESULT QRT_Request648(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request649(QRT_CLIENT_CONTEXT* context) noexcept;
/// The name has fewer than MAX_PATH characters.
HRESULT QRT_FdeEnableForVolume(QRT_CLIENT_CONTEXT* context, const wchar_t* volumeName) noexcept;
HRESULT QRT_FdeDisableForVolume(QRT_CLIENT_CONTEXT* context, const wchar_t* volumeName) noexcept;

// The driver has no requests for these: they send nothing and answer E_NOTIMPL.

HRESULT QRT_SetFileEncryptedState(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_SetFileEncryptedStateEx(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_GetFileEncryptedState(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_DecryptCopyDestination(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_GetEventFileEncryptionMetaInfo(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_UpdateEventFileEncryptionMetaInfo(QRT_CLIENT_CONTEXT* context) noexcept;

/// Always ERROR_NOT_SUPPORTED.
HRESULT QRT_EncryptionNotSupported() noexcept;
