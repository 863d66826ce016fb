#pragma once

// Requests that carry a name or a caller's block. Clients of either kind may send them.
//
// A wide name must not be empty. Pointers and sizes are required unless they are called optional.

#include "driver_client/context.h"

// The reply has exactly 40, 20, 240, 40, 8 and 8 bytes: else E_UNEXPECTED.

HRESULT QRT_Request24(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply) noexcept;
HRESULT QRT_Request25(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply) noexcept;
HRESULT QRT_Request27(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply) noexcept;
HRESULT QRT_Request4f(QRT_CLIENT_CONTEXT* context, const wchar_t* name, uint32_t value, void* reply) noexcept;
HRESULT QRT_Request5c(QRT_CLIENT_CONTEXT* context, const wchar_t* name, uint64_t* reply) noexcept;
HRESULT QRT_Request5d(QRT_CLIENT_CONTEXT* context, const char* name, uint64_t* reply) noexcept;

// `size` is the capacity on entry and the reply's size on success. An empty reply is E_UNEXPECTED.

HRESULT QRT_Request29(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply, uint32_t* size) noexcept;
HRESULT QRT_Request2e(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply, uint32_t* size) noexcept;
HRESULT QRT_Requesta0(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply, uint32_t* size) noexcept;

/// `size` is the capacity on entry and the driver's count on return, also on failure.
HRESULT QRT_Request26(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, const wchar_t* name, void* reply,
                      uint32_t* size) noexcept;
/// `reply` is optional, and 0 when the driver sends none.
HRESULT QRT_Request2a(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, const void* data, uint32_t size,
                      const wchar_t* name, uint32_t* reply) noexcept;
/// Only a block whose first word is 1 has a reply, and needs `reply` and `replySize`. The latter is as for 0x26.
HRESULT QRT_Request2f(QRT_CLIENT_CONTEXT* context, const void* block, uint32_t size, void* reply,
                      uint32_t* replySize) noexcept;
HRESULT QRT_Request5b(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, const void* data,
                      uint32_t size) noexcept;

/// Consecutive wide strings, in a block that the caller frees through the context. A terminator follows the `size`
/// bytes, in case the last string has none. E_FAIL when the list keeps growing.
HRESULT QRT_Request23(QRT_CLIENT_CONTEXT* context, void** strings, uint32_t* size) noexcept;
/// The string at `index`, which counts characters and moves behind it. E_INVALIDARG at the end.
HRESULT QRT_NextMultiString(const void* strings, uint32_t size, uint32_t* index, const wchar_t** string) noexcept;
