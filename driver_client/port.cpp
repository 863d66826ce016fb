#include "driver_client/port.h"

#include "driver_client/generic_requests.h"
#include "driver_client/request.h"

#include <oxa/system/handle.h>

#include <fltuser.h>

#include <algorithm>
#include <new>

using namespace qrt;

namespace {

struct ClientRegisterReply {
    uint32_t m_Reserved[3];
    uint32_t m_Value;
};
static_assert(sizeof(ClientRegisterReply) == 16);

/// The file name of `path` without its extension; empty when it has no folder or no extension.
std::wstring_view BaseName(std::wstring_view path) {
    const size_t backslash = path.rfind(L'\\');
    const size_t dot = path.rfind(L'.');
    if (backslash == path.npos || dot == path.npos || dot < backslash)
        return {};
    return path.substr(backslash + 1, dot - backslash - 1);
}

/// False when the pieces and a terminator do not fit.
bool Join(wchar_t (&text)[MAX_PATH], std::initializer_list<std::wstring_view> pieces) {
    size_t length = 0;
    for (const std::wstring_view piece : pieces) {
        if (piece.size() >= MAX_PATH - length)
            return false;
        length += piece.copy(text + length, piece.size());
    }
    text[length] = 0;
    return true;
}

void CloseIfOpen(HANDLE& handle) {
    const oxa::FileHandle closed(std::exchange(handle, INVALID_HANDLE_VALUE));
}

/// Makes and connects a context, and keeps it only when `registerClient` succeeds on it.
template <class Register>
HRESULT Connect(QRT_CLIENT_CONTEXT** out, AllocCallback alloc, FreeCallback free, void* allocatorContext,
                Register registerClient) {
    if (!out || !alloc || !free)
        return E_INVALIDARG;
    void* const block = alloc(allocatorContext, sizeof(QRT_CLIENT_CONTEXT), AllocationTag::Context);
    if (!block)
        return E_OUTOFMEMORY;
    auto* context =
        new (block) QRT_CLIENT_CONTEXT{.m_Alloc = alloc, .m_Free = free, .m_AllocatorContext = allocatorContext};

    wchar_t name[MAX_PATH];
    qrtBuildPortName(name);
    HANDLE port = nullptr;
    HRESULT hr = FilterConnectCommunicationPort(name, 0, nullptr, 0, nullptr, &port);
    if (SUCCEEDED(hr)) {
        context->m_Port = port;
        hr = registerClient(*context);
    }
    if (FAILED(hr)) {
        QRT_ClientUnregister(&context);
        return hr;
    }
    *out = context;
    return S_OK;
}

HRESULT CheckWorkBuffer(const QRT_CLIENT_CONTEXT* context, uint32_t reserved) {
    if (const HRESULT hr = CheckContext(context); FAILED(hr))
        return hr;
    if (reserved != 0)
        return E_NOTIMPL;
    return context->m_WorkBuffer ? S_OK : E_POINTER;
}

HRESULT QueryValue(QRT_CLIENT_CONTEXT* context, Command command, uint32_t* value) {
    if (!value)
        return E_INVALIDARG;
    *value = 0;
    return Request(context, ClientKind::Any, command).SendExact(value);
}

} // namespace

void qrtBuildPortName(wchar_t (&name)[MAX_PATH]) noexcept {
    wchar_t path[MAX_PATH];
    const std::wstring_view baseName = BaseName({path, GetModuleFileNameW(nullptr, path, MAX_PATH)});

    const bool ownPort =
        !baseName.empty() && Join(name, {baseName}) && oxa::KernelHandle(OpenMutexW(SYNCHRONIZE, FALSE, name));
    if (!ownPort || !Join(name, {L"\\", baseName, L"drv"}))
        Join(name, {L"\\ZorvComm"});
}

HRESULT QRT_SendClientRegisterRequest(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept {
    if (!value)
        return E_INVALIDARG;

    ClientRegisterReply reply = {};
    uint32_t returned = 0;
    const auto send = [&](Command command) {
        return Request(context, ClientKind::Any, command)
            .U32(*value)
            .U32(50)
            .U32(520)
            .U32(0)
            .U32(3)
            .PadTo(48)
            .Send(&reply, sizeof reply, &returned);
    };

    HRESULT hr = send(Command::ClientRegister);
    if (FAILED(hr))
        hr = send(Command::ClientRegisterLegacy);
    if (FAILED(hr))
        return hr;
    if (returned != sizeof reply)
        return E_UNEXPECTED;
    *value = reply.m_Value;
    return hr;
}

HRESULT QRT_SendAppRegisterRequest(QRT_CLIENT_CONTEXT* context, const ClientId& clientId) noexcept {
    return Request(context, ClientKind::Any, Command::AppClientRegister).Value(clientId).PadTo(56).Send();
}

HRESULT QRT_ClientRegister(QRT_CLIENT_CONTEXT** context, AllocCallback alloc, uint32_t value, FreeCallback free,
                           void* allocatorContext) noexcept {
    return Connect(context, alloc, free, allocatorContext, [&](QRT_CLIENT_CONTEXT& client) {
        client.m_Kind = ClientKind::Plain;
        const HRESULT hr = QRT_SendClientRegisterRequest(&client, &value);
        std::ranges::copy(oxa::BytesOf(value), client.m_Identity.begin());
        return hr;
    });
}

HRESULT QRT_ClientRegisterWithCompletionPort(QRT_CLIENT_CONTEXT** context, AllocCallback alloc, FreeCallback free,
                                             void* allocatorContext) noexcept {
    if (const HRESULT hr = QRT_ClientRegister(context, alloc, 0, free, allocatorContext); FAILED(hr))
        return hr;
    const HRESULT hr = QRT_InitCompletionPort(*context, 1);
    if (FAILED(hr))
        QRT_ClientUnregister(context);
    return hr;
}

HRESULT QRT_AppClientRegister(const ClientId& clientId, AllocCallback alloc, FreeCallback free, void* allocatorContext,
                              TakeMessageBlockCallback takeMessageBlock, GiveMessageBlockCallback giveMessageBlock,
                              void* messageContext, QRT_CLIENT_CONTEXT** context) noexcept {
    return Connect(context, alloc, free, allocatorContext, [&](QRT_CLIENT_CONTEXT& client) {
        client.m_Kind = ClientKind::Application;
        client.m_TakeMessageBlock = takeMessageBlock;
        client.m_GiveMessageBlock = giveMessageBlock;
        client.m_MessageContext = messageContext;
        client.m_Identity = clientId;
        return QRT_SendAppRegisterRequest(&client, clientId);
    });
}

HRESULT QRT_InitCompletionPort(QRT_CLIENT_CONTEXT* context, uint32_t threads) noexcept {
    if (const HRESULT hr = CheckContext(context); FAILED(hr))
        return hr;
    if (context->m_CompletionPort != INVALID_HANDLE_VALUE)
        return E_NOTIMPL;

    const HANDLE completionPort = CreateIoCompletionPort(context->m_Port, nullptr, 0, threads);
    if (!completionPort)
        return E_HANDLE;
    context->m_CompletionPort = completionPort;
    context->m_Concurrency = threads;
    return S_OK;
}

HRESULT QRT_CloseCompletionPort(QRT_CLIENT_CONTEXT* context) noexcept {
    if (context)
        CloseIfOpen(context->m_CompletionPort);
    return S_OK;
}

HRESULT QRT_BreakConnection(QRT_CLIENT_CONTEXT* context) noexcept {
    // The readers must be released also when the driver is gone.
    QRT_SendCommand(context, Command::BreakConnection);
    if (context && context->m_CompletionPort != INVALID_HANDLE_VALUE) {
        for (uint32_t reader = 0; reader < ReaderCount; ++reader)
            PostQueuedCompletionStatus(context->m_CompletionPort, 0, 0, nullptr);
    }
    return S_OK;
}

HRESULT QRT_CloseContext(QRT_CLIENT_CONTEXT* context, void** slot) noexcept {
    if (context) {
        CloseIfOpen(context->m_Port);
        CloseIfOpen(context->m_CompletionPort);
        context->m_Free(context->m_AllocatorContext, &context->m_WorkBuffer);
        if (slot)
            context->m_Free(context->m_AllocatorContext, slot);
    }
    return S_OK;
}

HRESULT QRT_ClientUnregister(QRT_CLIENT_CONTEXT** context) noexcept {
    void* block = context ? std::exchange(*context, nullptr) : nullptr;
    return QRT_CloseContext(static_cast<QRT_CLIENT_CONTEXT*>(block), &block);
}

HRESULT QRT_CloseClientContext(QRT_CLIENT_CONTEXT** context) noexcept {
    return QRT_ClientUnregister(context);
}

HRESULT QRT_AllocWorkBuffer(QRT_CLIENT_CONTEXT* context, uint32_t size, uint32_t* first, void** buffer) noexcept {
    if (const HRESULT hr = CheckContext(context); FAILED(hr))
        return hr;
    if (!first || !buffer)
        return E_INVALIDARG;
    if (context->m_WorkBuffer)
        return E_OUTOFMEMORY;

    ContextBuffer block(*context, size, AllocationTag::WorkBuffer);
    if (!block)
        return E_FAIL;
    *first = 0;
    *buffer = context->m_WorkBuffer = block.Detach();
    return S_OK;
}

HRESULT QRT_GetWorkBuffer(QRT_CLIENT_CONTEXT* context, void** buffer, uint32_t reserved) noexcept {
    if (const HRESULT hr = CheckWorkBuffer(context, reserved); FAILED(hr))
        return hr;
    if (!buffer)
        return E_INVALIDARG;
    *buffer = context->m_WorkBuffer;
    return S_OK;
}

HRESULT QRT_FreeWorkBuffer(QRT_CLIENT_CONTEXT* context, uint32_t reserved) noexcept {
    const HRESULT hr = CheckWorkBuffer(context, reserved);
    if (SUCCEEDED(hr))
        context->m_Free(context->m_AllocatorContext, &context->m_WorkBuffer);
    return hr;
}

HRESULT QRT_Request1(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept {
    return QueryValue(context, Command::Request1, value);
}

HRESULT QRT_Requesta(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept {
    return QueryValue(context, Command::Requesta, value);
}

HRESULT QRT_Request7(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request7);
}

HRESULT QRT_Request1d(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request1d);
}
