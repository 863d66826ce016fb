#pragma once

// Requests about paths and media. Clients of either kind may send them. A first path must not be empty; a second one
// may be null or empty.

#include "driver_client/context.h"

HRESULT QRT_Requestc8(QRT_CLIENT_CONTEXT* context, const wchar_t* path) noexcept;
HRESULT QRT_Requestc9(QRT_CLIENT_CONTEXT* context, const wchar_t* path) noexcept;
HRESULT QRT_Requestcf(QRT_CLIENT_CONTEXT* context, const wchar_t* path) noexcept;
HRESULT QRT_Requestcb(QRT_CLIENT_CONTEXT* context, const wchar_t* path, const wchar_t* secondPath, uint32_t value,
                      const void* data, uint32_t size) noexcept;
HRESULT QRT_Requestcd(QRT_CLIENT_CONTEXT* context, const wchar_t* path, const wchar_t* secondPath) noexcept;

// `*size` is the capacity on entry and the driver's count on return.

HRESULT QRT_Requestca(QRT_CLIENT_CONTEXT* context, const wchar_t* path, uint32_t value, void* reply,
                      uint32_t* size) noexcept;
HRESULT QRT_Requestce(QRT_CLIENT_CONTEXT* context, const wchar_t* path, uint32_t value, void* reply,
                      uint32_t* size) noexcept;

/// `value` and `data` may be null. `*size` is the capacity of `data` on entry; on return it is the size of the data,
/// also when they do not fit (`qrt::InsufficientBuffer`). A reply that contradicts itself gives E_FAIL.
HRESULT QRT_Requestcc(QRT_CLIENT_CONTEXT* context, const wchar_t* path, const wchar_t* secondPath, uint32_t* value,
                      void* data, uint32_t* size) noexcept;

/// Sends `QRT_Requestc8` for the volume and each directory of an NT path, parents first, until one fails, and then
/// for the path itself, whose result it returns. A path with fewer than two backslashes sends nothing.
HRESULT QRT_SendPathChain(QRT_CLIENT_CONTEXT* context, const wchar_t* path) noexcept;

/// The hash text of the medium in a CD volume. `*size` is the capacity of `hash` in bytes on entry, and what the text
/// needs with its terminator on return. A text that does not fit gives `qrt::InsufficientBuffer`, so a size of 0
/// without a buffer asks for the size.
HRESULT QRT_DC_CalcMediaHash(QRT_CLIENT_CONTEXT* context, const wchar_t* volumeName, uint32_t* size,
                             wchar_t* hash) noexcept;
