#include "driver_client/generic_requests.h"

#include "driver_client/request.h"

using namespace qrt;

HRESULT QRT_SendCommand(QRT_CLIENT_CONTEXT* context, Command command) noexcept {
    return Request(context, ClientKind::Any, command).Send();
}

HRESULT QRT_SendCommandValue(QRT_CLIENT_CONTEXT* context, Command command, uint32_t value) noexcept {
    return Request(context, ClientKind::Any, command).U32(value).Send();
}

HRESULT QRT_SendCommandData(QRT_CLIENT_CONTEXT* context, Command command, const void* data, uint32_t size) noexcept {
    return Request(context, ClientKind::Any, command).Tag(AllocationTag::CommandData).Bytes(data, size).Send();
}

HRESULT QRT_SendCommandWithReply(QRT_CLIENT_CONTEXT* context, void* reply, Command command, uint32_t capacity,
                                 uint32_t* returned) noexcept {
    return Request(context, ClientKind::Any, command).Send(reply, capacity, returned);
}

HRESULT QRT_SendCommandDataWithReply(QRT_CLIENT_CONTEXT* context, Command command, const void* data, uint32_t size,
                                     void* reply, uint32_t capacity, uint32_t* returned) noexcept {
    return Request(context, ClientKind::Any, command)
        .Tag(AllocationTag::CommandDataWithReply)
        .Bytes(data, size)
        .Send(reply, capacity, returned);
}

HRESULT QRT_SendFileContextRequest(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, const void* subRecord,
                                   uint32_t subSize, void* reply, uint32_t* replySize) noexcept {
    return Request(context, ClientKind::Any, Command::FileContext)
        .Tag(AllocationTag::FileContextRequest)
        .Wiped()
        .Bytes(subRecord, subSize)
        .PatchU32(sizeof(DriverRequestHeader), fileContextId)
        .SendCounted(reply, replySize);
}
