#pragma once

// The driver's log of the files that were accessed while the system started. A list that does not fit gives
// `qrt::InsufficientBuffer`, with the size needed in `returned`.

#include "driver_client/context.h"

#include <string_view>

/// Only the low byte of `enable` counts.
HRESULT QRT_AccessFilesLogging(QRT_CLIENT_CONTEXT* context, uint32_t enable) noexcept;

/// The logged volumes.
HRESULT QRT_Request5aa(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t capacity, uint32_t* returned) noexcept;

/// The file references of one volume, whose name is sent as the log gave it, without a terminator.
HRESULT QRT_QueryAccessedFiles(QRT_CLIENT_CONTEXT* context, std::wstring_view deviceName, void* reply,
                               uint32_t capacity, uint32_t* returned) noexcept;
/// The same request with a terminated name.
HRESULT QRT_Request5ab(QRT_CLIENT_CONTEXT* context, const wchar_t* deviceName, void* reply, uint32_t capacity,
                       uint32_t* returned) noexcept;
