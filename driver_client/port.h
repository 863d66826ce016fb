#pragma once

// The life of a client context: connecting, registering, the completion port, and closing.
// Registration and unregistration run while no other thread uses the context.

#include "driver_client/context.h"

namespace qrt {

/// The size of a receive block of the application client.
constexpr uint32_t MessageBlockSize = 1120;

/// How many readers `QRT_BreakConnection` releases.
constexpr uint32_t ReaderCount = 16;

} // namespace qrt

/// "\ZorvComm", unless a mutex is named after the executable: then the port is too.
void qrtBuildPortName(wchar_t (&name)[MAX_PATH]) noexcept;

// A failed registration leaves no handle and no memory behind.

HRESULT QRT_ClientRegister(QRT_CLIENT_CONTEXT** context, qrt::AllocCallback alloc, uint32_t value,
                           qrt::FreeCallback free, void* allocatorContext) noexcept;
HRESULT QRT_ClientRegisterWithCompletionPort(QRT_CLIENT_CONTEXT** context, qrt::AllocCallback alloc,
                                             qrt::FreeCallback free, void* allocatorContext) noexcept;
HRESULT QRT_AppClientRegister(const qrt::ClientId& clientId, qrt::AllocCallback alloc, qrt::FreeCallback free,
                              void* allocatorContext, qrt::TakeMessageBlockCallback takeMessageBlock,
                              qrt::GiveMessageBlockCallback giveMessageBlock, void* messageContext,
                              QRT_CLIENT_CONTEXT** context) noexcept;

/// `value` is the caller's registration value on entry and the driver's on success.
HRESULT QRT_SendClientRegisterRequest(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept;
HRESULT QRT_SendAppRegisterRequest(QRT_CLIENT_CONTEXT* context, const qrt::ClientId& clientId) noexcept;

/// E_NOTIMPL when the context has one. Windows joins a port to a completion port only once in its life.
HRESULT QRT_InitCompletionPort(QRT_CLIENT_CONTEXT* context, uint32_t threads) noexcept;
HRESULT QRT_CloseCompletionPort(QRT_CLIENT_CONTEXT* context) noexcept;

/// Tells the driver to stop delivering, and posts one empty packet for each reader. The handles stay open.
HRESULT QRT_BreakConnection(QRT_CLIENT_CONTEXT* context) noexcept;

/// Closes the handles, frees the context and sets `*context`, which may be null already, to null.
HRESULT QRT_ClientUnregister(QRT_CLIENT_CONTEXT** context) noexcept;
HRESULT QRT_CloseClientContext(QRT_CLIENT_CONTEXT** context) noexcept;
/// Closes the handles and frees the block in `slot`, which is where the caller keeps the context.
HRESULT QRT_CloseContext(QRT_CLIENT_CONTEXT* context, void** slot) noexcept;

// One zeroed block that a client may keep with its context. `reserved` must be 0.

HRESULT QRT_AllocWorkBuffer(QRT_CLIENT_CONTEXT* context, uint32_t size, uint32_t* first, void** buffer) noexcept;
HRESULT QRT_GetWorkBuffer(QRT_CLIENT_CONTEXT* context, void** buffer, uint32_t reserved) noexcept;
HRESULT QRT_FreeWorkBuffer(QRT_CLIENT_CONTEXT* context, uint32_t reserved) noexcept;

HRESULT QRT_Request1(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept;
HRESULT QRT_Requesta(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept;
HRESULT QRT_Request7(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Request1d(QRT_CLIENT_CONTEXT* context) noexcept;
