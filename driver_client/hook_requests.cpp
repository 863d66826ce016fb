#include "driver_client/hook_requests.h"

#include "driver_client/generic_requests.h"
#include "driver_client/request.h"

using namespace qrt;

namespace {

HRESULT SendEntries(QRT_CLIENT_CONTEXT* context, Command command, const OpaqueEntry* entries, uint32_t count) noexcept {
    return Request(context, ClientKind::Any, command)
        .Tag(AllocationTag::Name)
        .Require(count != 0)
        .Bytes(entries, uint64_t{count} * sizeof *entries)
        .Send();
}

} // namespace

HRESULT QRT_InstallCustomSDTHandler(QRT_CLIENT_CONTEXT* context, const QRTIF_CUSTOM_SDT_HANDLER* handler) noexcept {
    return QRT_SendCommandData(context, Command::InstallCustomSdtHandler, handler, sizeof *handler);
}

HRESULT QRT_UninstallCustomSDTHandler(QRT_CLIENT_CONTEXT* context, uint32_t functionMi) noexcept {
    return QRT_SendCommandValue(context, Command::UninstallCustomSdtHandler, functionMi);
}

HRESULT QRT_Request2bd(QRT_CLIENT_CONTEXT* context, OpaqueEntry* reply) noexcept {
    return Request(context, ClientKind::Any, Command::Request2bd).SendAtLeast(reply, 1, E_UNEXPECTED);
}

HRESULT QRT_Request2be(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request2be);
}

HRESULT QRT_Request2bf(QRT_CLIENT_CONTEXT* context, uint32_t flag) noexcept {
    return QRT_SendCommand(context, flag ? Command::Request2bf : Command::Request2c0);
}

HRESULT QRT_Request2c1(QRT_CLIENT_CONTEXT* context, int32_t handle, uint32_t value, const void* data,
                       uint32_t size) noexcept {
    return Request(context, ClientKind::Any, Command::Request2c1)
        .Tag(AllocationTag::Name)
        .Require(handle != 0 && size != 0)
        .Value(int64_t{handle})
        .U32(value)
        .U32(size)
        .Bytes(data, size)
        .Send();
}

HRESULT QRT_Request2c2(QRT_CLIENT_CONTEXT* context, int32_t handle, uint8_t flag, const void* block) noexcept {
    constexpr uint64_t ItemSize = 12;

    const uint64_t size = block ? sizeof(uint32_t) + ItemSize * FieldOf(block) : 0;
    return Request(context, ClientKind::Any, Command::Request2c2)
        .Tag(AllocationTag::Name)
        .Require(handle != 0)
        .Value(int64_t{handle})
        .U8(flag)
        .U32(static_cast<uint32_t>(size))
        .Bytes(block, size)
        .Send();
}

HRESULT QRT_Request2c9(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return QRT_SendCommandValue(context, Command::Request2c9, value);
}

HRESULT QRT_Request226(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return QRT_SendCommandValue(context, Command::Request226, value);
}

HRESULT QRT_Request25b(QRT_CLIENT_CONTEXT* context, const wchar_t* name, uint64_t* value) noexcept {
    const WideText text(name);
    return Request(context, ClientKind::Any, Command::Request25b)
        .Tag(AllocationTag::Name)
        .U32(text.size)
        .Text(text)
        .SendForOptionalValue(value);
}

HRESULT QRT_Request321(QRT_CLIENT_CONTEXT* context, const OpaqueEntry* entries, uint32_t count) noexcept {
    return SendEntries(context, Command::Request321, entries, count);
}

HRESULT QRT_Request32c(QRT_CLIENT_CONTEXT* context, const OpaqueEntry* entries, uint32_t count) noexcept {
    return SendEntries(context, Command::Request32c, entries, count);
}

HRESULT QRT_Request322(QRT_CLIENT_CONTEXT* context, OpaqueEntry* entries, uint32_t* count) noexcept {
    const auto capacity = count ? oxa::CheckedSum(uint64_t{*count} * sizeof *entries) : std::nullopt;
    uint32_t returned = 0;
    const HRESULT hr = Request(context, ClientKind::Any, Command::Request322)
                           .Require(capacity && (entries || *capacity == 0))
                           .Send(entries, capacity.value_or(0), &returned);
    if (SUCCEEDED(hr) || hr == InsufficientBuffer)
        Put(count, returned / sizeof *entries);
    return hr;
}

HRESULT QRT_Request323(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept {
    return Request(context, ClientKind::Any, Command::Request323).U32(first).U32(second).Send();
}

HRESULT QRT_Request324(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request324);
}

HRESULT QRT_Request325(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request325);
}

HRESULT QRT_Request326(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t capacity, uint32_t* returned) noexcept {
    return Request(context, ClientKind::Any, Command::Request326)
        .Require(reply && capacity != 0)
        .Send(reply, capacity, returned);
}

HRESULT QRT_Request327(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request327);
}

HRESULT QRT_Request328(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request328);
}

HRESULT QRT_Request329(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request329);
}

HRESULT QRT_Request32a(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept {
    return Request(context, ClientKind::Any, Command::Request32a).SendAtLeast(value, 0);
}

HRESULT QRT_Request32b(QRT_CLIENT_CONTEXT* context, const OpaqueEntry* entry) noexcept {
    return SendEntries(context, Command::Request32b, entry, 1);
}

HRESULT QRT_Request334(QRT_CLIENT_CONTEXT* context, const wchar_t* name, uint32_t* value) noexcept {
    return Request(context, ClientKind::Any, Command::Request334)
        .Tag(AllocationTag::Name)
        .Text(name)
        .SendAtLeast(value, 0);
}

HRESULT QRT_Request334NoReply(QRT_CLIENT_CONTEXT* context, const wchar_t* name) noexcept {
    uint32_t dropped = 0;
    return QRT_Request334(context, name, &dropped);
}

HRESULT QRT_Request335(QRT_CLIENT_CONTEXT* context, const wchar_t* name) noexcept {
    return Request(context, ClientKind::Any, Command::Request335).Tag(AllocationTag::Name).Text(name).Send();
}

HRESULT QRT_Request336(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return Request(context, ClientKind::Any, Command::Request336).Require(value != 0).U32(value).Send();
}
