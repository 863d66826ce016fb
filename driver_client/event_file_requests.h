#pragma once

// The file that the driver holds for a blocking event. `event` is the head of the event's message, whose first word is
// the file-context id. The requests need the application client. A reply that is too short gives `qrt::InvalidData`;
// outputs are written on success only.

#include "driver_client/context.h"

#include <oxa/rtl/types.h>

/// The native basic-information record, as Windows and the driver give it.
struct alignas(8) NT_FILE_BASIC_INFORMATION {
    oxa::datetime_t CreationTime;
    oxa::datetime_t LastAccessTime;
    oxa::datetime_t LastWriteTime;
    oxa::datetime_t ChangeTime;
    uint32_t FileAttributes = 0;
};
static_assert(sizeof(NT_FILE_BASIC_INFORMATION) == 40);

uint32_t QRT_GetEventFileContextId(const void* event) noexcept;
/// `QRT_SendFileContextRequest` for that file, with its rules.
HRESULT QRT_AgSendFileContextRequest(QRT_CLIENT_CONTEXT* context, const void* event, const void* subRecord,
                                     uint32_t subSize, void* reply, uint32_t* replySize) noexcept;
/// `fileId` takes 16 bytes, of which the first 12 identify the file.
HRESULT QRT_GetFileIdForEvent(QRT_CLIENT_CONTEXT* context, const void* event, void* fileId) noexcept;
/// `record` takes 16 bytes; `flags` may be null.
HRESULT QRT_Ostrel3_QueryFileForEvent(QRT_CLIENT_CONTEXT* context, const void* event, void* record,
                                      uint32_t* flags) noexcept;

/// `size` is the number of bytes to read, and afterwards the driver's count.
HRESULT QRT_ReadFileForEvent(QRT_CLIENT_CONTEXT* context, const void* event, uint64_t offset, void* buffer,
                             uint32_t* size) noexcept;
HRESULT QRT_GetFileSizeForEvent(QRT_CLIENT_CONTEXT* context, const void* event, uint64_t* size) noexcept;
HRESULT QRT_GetFileBasicInfoForEvent(QRT_CLIENT_CONTEXT* context, const void* event,
                                     NT_FILE_BASIC_INFORMATION* information) noexcept;
