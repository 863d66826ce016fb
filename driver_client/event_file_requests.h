#pragma once

// The content and the properties of the file that the driver holds for a blocking event. They need an application
// client. A reply that is too short gives `qrt::InvalidData`; outputs are written on success only.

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

/// `size` is the number of bytes to read, and afterwards the driver's count.
HRESULT QRT_ReadFileForEvent(QRT_CLIENT_CONTEXT* context, const void* event, uint64_t offset, void* buffer,
                             uint32_t* size) noexcept;
HRESULT QRT_GetFileSizeForEvent(QRT_CLIENT_CONTEXT* context, const void* event, uint64_t* size) noexcept;
HRESULT QRT_GetFileBasicInfoForEvent(QRT_CLIENT_CONTEXT* context, const void* event,
                                     NT_FILE_BASIC_INFORMATION* information) noexcept;
