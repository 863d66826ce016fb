#include "driver_client/process_requests.h"

#include "driver_client/sized_fetch.h"

using namespace qrt;

namespace {

struct ListMemory {
    AllocationTag tag;
    uint32_t spare; ///< room for what the list gains between two requests
};

HRESULT FetchList(Request& request, ReplyBlock& reply, uint32_t spare) noexcept {
    uint32_t size = 0;
    if (const HRESULT hr = ProbeSize(request, &size, InvalidData); FAILED(hr))
        return hr;
    const auto firstCapacity = oxa::CheckedSum(size, spare);
    if (!firstCapacity)
        return InvalidData;

    const auto read = [&](void* buffer, uint32_t capacity, uint32_t* returned) -> RoundResult {
        const HRESULT hr = request.Send(buffer, capacity, returned);
        if (FAILED(hr) || *returned > sizeof size)
            return hr;
        // A list that does not fit is answered with its new size.
        const auto grown = oxa::ReadAt<uint32_t>(oxa::ViewBytes(buffer, *returned));
        if (const auto next = grown ? oxa::CheckedSum(*grown, spare) : std::nullopt)
            return Again{*next};
        return InvalidData;
    };
    return Fetch(reply, *firstCapacity, read, {.exhausted = MoreData});
}

HRESULT GetList(QRT_CLIENT_CONTEXT* context, Request& request, ListMemory memory, uint32_t* size,
                void** list) noexcept {
    if (!size || !list)
        return E_INVALIDARG;
    *size = 0;
    *list = nullptr;
    ReplyBlock reply(context, memory.tag);
    return reply.HandOut(FetchList(request, reply, memory.spare), list, size);
}

} // namespace

HRESULT QRT_GetProcessList(QRT_CLIENT_CONTEXT* context, uint32_t* size, void** list) noexcept {
    Request request(context, ClientKind::Any, Command::GetProcessList);
    return GetList(context, request, {AllocationTag::ProcessList, 2048}, size, list);
}

HRESULT QRT_GetList18(QRT_CLIENT_CONTEXT* context, uint32_t* size, void** list) noexcept {
    Request request(context, ClientKind::Any, Command::GetList18);
    return GetList(context, request, {AllocationTag::ProcessList, 4096}, size, list);
}

HRESULT QRT_GetList0e(QRT_CLIENT_CONTEXT* context, uint32_t key, uint32_t* size, void** list) noexcept {
    Request request(context, ClientKind::Any, Command::GetList0e);
    return GetList(context, request.Require(key != 0).U32(key), {AllocationTag::Liste, 2048}, size, list);
}

HRESULT QRT_OpenProcessSnapshot(QRT_CLIENT_CONTEXT* context, ProcessSnapshot** snapshot) noexcept {
    if (const HRESULT hr = snapshot ? CheckContext(context) : E_INVALIDARG; FAILED(hr))
        return hr;
    *snapshot = nullptr;
    ContextBuffer block(*context, sizeof(ProcessSnapshot), AllocationTag::ProcessList);
    if (!block)
        return E_OUTOFMEMORY;

    uint32_t size = 0;
    void* list = nullptr;
    const HRESULT hr = QRT_GetProcessList(context, &size, &list);
    if (SUCCEEDED(hr)) {
        auto* const start = static_cast<uint8_t*>(list);
        *snapshot = new (block.Detach()) ProcessSnapshot{start, start + size, start};
    }
    return hr;
}

HRESULT QRT_CloseProcessSnapshot(QRT_CLIENT_CONTEXT* context, ProcessSnapshot* snapshot) noexcept {
    if (!context || !snapshot || !snapshot->m_List)
        return E_INVALIDARG;
    for (void* block : {static_cast<void*>(snapshot->m_List), static_cast<void*>(snapshot)})
        context->m_Free(context->m_AllocatorContext, &block);
    return S_OK;
}

HRESULT QRT_TerminateProcess(QRT_CLIENT_CONTEXT* context, uint32_t pid) noexcept {
    return Request(context, ClientKind::Any, Command::TerminateProcess).Require(pid != 0).U32(pid).Send();
}

HRESULT QRT_TerminateProcessWithExitStatus(QRT_CLIENT_CONTEXT* context, uint32_t pid, uint32_t exitStatus) noexcept {
    return Request(context, ClientKind::Any, Command::TerminateProcessWithExitStatus)
        .Require(pid != 0)
        .U32(pid)
        .U32(exitStatus)
        .Send();
}

HRESULT QRT_GetProcessFlags(QRT_CLIENT_CONTEXT* context, uint32_t pid, uint32_t* flags) noexcept {
    return Request(context, ClientKind::Any, Command::GetProcessFlags).U32(pid).SendExact(flags, E_FAIL);
}

HRESULT QRT_UpdateProcessFlags(QRT_CLIENT_CONTEXT* context, const ProcessFlagsUpdate& update) noexcept {
    return Request(context, ClientKind::Any, Command::UpdateProcessFlags).Value(update).Send();
}
