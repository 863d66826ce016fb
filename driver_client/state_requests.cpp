#include "driver_client/state_requests.h"

#include "driver_client/generic_requests.h"
#include "driver_client/sized_fetch.h"

using namespace qrt;

namespace {

struct RuleRecordHead {
    uint8_t m_Fields[52];
    uint32_t m_Mode;
    uint32_t m_Reserved;
    uint32_t m_ItemCount;
};
static_assert(sizeof(RuleRecordHead) == 64);

HRESULT SendKey(QRT_CLIENT_CONTEXT* context, Command command, uint32_t key) noexcept {
    return Request(context, ClientKind::Any, command).Require(key != 0).U32(key).Send();
}

HRESULT SendFlaggedKey(QRT_CLIENT_CONTEXT* context, Command command, int32_t key, uint32_t flag) noexcept {
    return Request(context, ClientKind::Any, command).Require(key != 0).Value(int64_t{key}).U64(flag == 1).Send();
}

HRESULT FetchWithSize36(QRT_CLIENT_CONTEXT* context, Request& request, void** data, uint32_t* size) noexcept {
    if (FAILED(request.Require(data && size).Status()))
        return request.Status();
    uint32_t expected = 0;
    if (const HRESULT hr = QRT_Request36(context, &expected); FAILED(hr))
        return hr;
    if (expected == 0)
        return E_UNEXPECTED;
    ReplyBlock reply(context, AllocationTag::TwoStepFetch);
    return reply.HandOut(FetchOnce(reply, request, expected, expected), data, size);
}

} // namespace

HRESULT QRT_Request4(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request4);
}

HRESULT QRT_Request8(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request8);
}

HRESULT QRT_Request1a(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request1a);
}

HRESULT QRT_Request45(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request45);
}

HRESULT QRT_Request8c(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request8c);
}

HRESULT QRT_Request13(QRT_CLIENT_CONTEXT* context, uint32_t flag) noexcept {
    return QRT_SendCommand(context, flag ? Command::Request13 : Command::Request12);
}

HRESULT QRT_Request35(QRT_CLIENT_CONTEXT* context, uint32_t flag) noexcept {
    return QRT_SendCommand(context, flag ? Command::Request35 : Command::Request34);
}

HRESULT QRT_Request15(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return QRT_SendCommandValue(context, Command::Request15, value);
}

HRESULT QRT_Request16(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return QRT_SendCommandValue(context, Command::Request16, value);
}

HRESULT QRT_Request17(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return QRT_SendCommandValue(context, Command::Request17, value);
}

HRESULT QRT_Request3f(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept {
    return SendKey(context, Command::Request3f, key);
}

HRESULT QRT_Request9(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept {
    return SendKey(context, Command::Request9, key);
}

HRESULT QRT_Request44(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept {
    return SendKey(context, Command::Request44, key);
}

HRESULT QRT_Requestd2(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept {
    return Request(context, ClientKind::Any, Command::Requestd2).U32(first).U32(second).Send();
}

HRESULT QRT_Request52(QRT_CLIENT_CONTEXT* context, int32_t key, uint32_t flag) noexcept {
    return SendFlaggedKey(context, Command::Request52, key, flag);
}

HRESULT QRT_Request53(QRT_CLIENT_CONTEXT* context, int32_t key, uint32_t flag) noexcept {
    return SendFlaggedKey(context, Command::Request53, key, flag);
}

HRESULT QRT_Request2c3(QRT_CLIENT_CONTEXT* context, uint64_t mark) noexcept {
    return QRT_SendCommandData(context, Command::Request2c3, &mark, sizeof mark);
}

HRESULT QRT_Request2c4(QRT_CLIENT_CONTEXT* context, const uint64_t* marks, uint32_t count) noexcept {
    return Request(context, ClientKind::Any, Command::Request2c4)
        .Tag(AllocationTag::CommandData)
        .Require(count != 0)
        .Bytes(marks, uint64_t{count} * sizeof *marks)
        .Send();
}

HRESULT QRT_Request1c(QRT_CLIENT_CONTEXT* context, uint32_t value, void* reply, uint32_t size) noexcept {
    return Request(context, ClientKind::Any, Command::Request1c).U32(value).SendToFill(reply, size);
}

HRESULT QRT_Request20(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* reply) noexcept {
    return Request(context, ClientKind::Any, Command::Request20).U32(value).SendExact(reply);
}

HRESULT QRT_Request33(QRT_CLIENT_CONTEXT* context, uint32_t* reply) noexcept {
    return Request(context, ClientKind::Any, Command::Request33).SendExact(reply);
}

HRESULT QRT_Request46(QRT_CLIENT_CONTEXT* context, uint64_t* first, uint64_t* second) noexcept {
    std::array<uint64_t, 2> reply = {};
    const HRESULT hr = Request(context, ClientKind::Any, Command::Request46).Require(first && second).SendExact(&reply);
    if (SUCCEEDED(hr)) {
        Put(first, reply[0]);
        Put(second, reply[1]);
    }
    return hr;
}

HRESULT QRT_Request4b(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t capacity, uint32_t* returned) noexcept {
    return Request(context, ClientKind::Any, Command::Request4b)
        .Require(reply && capacity != 0)
        .Send(reply, capacity, returned);
}

HRESULT QRT_Request4b0(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t capacity, uint32_t* returned) noexcept {
    return Request(context, ClientKind::Any, Command::Request4b0)
        .Require(reply != nullptr)
        .Send(reply, capacity, returned);
}

HRESULT QRT_Request5a(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, void* reply,
                      uint32_t* size) noexcept {
    return Request(context, ClientKind::Any, Command::Request5a).U32(first).U32(second).SendSized(reply, size, 0);
}

HRESULT QRT_Request51(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, void* reply,
                      uint32_t* size) noexcept {
    return Request(context, ClientKind::Any, Command::Request51).U32(first).U32(second).SendSized(reply, size, 1);
}

HRESULT QRT_Requestf(QRT_CLIENT_CONTEXT* context, uint32_t key, uint32_t second, uint32_t third, void* reply,
                     uint32_t capacity, uint32_t* returned) noexcept {
    uint32_t size = capacity;
    const HRESULT hr = Request(context, ClientKind::Any, Command::Requestf)
                           .Require(key != 0)
                           .U32(key)
                           .U32(second)
                           .U32(third)
                           .SendSized(reply, &size, 1);
    Put(returned, SUCCEEDED(hr) ? size : 0);
    return hr;
}

uint32_t QRT_GetRuleRecordSize(const void* record) noexcept {
    constexpr uint32_t ItemHeadSize = 12;

    if (!record)
        return 0;
    std::optional<uint32_t> size = sizeof(RuleRecordHead);
    for (uint32_t left = FieldOf<RuleRecordHead>(record).m_ItemCount; size && left != 0; --left)
        size = oxa::CheckedSum(*size, ItemHeadSize, FieldOf(record, *size));
    return size.value_or(0);
}

HRESULT QRT_Request38(QRT_CLIENT_CONTEXT* context, const void* record, bool overrideMode, uint32_t* reply) noexcept {
    constexpr uint32_t OverridingMode = 3;

    const uint32_t size = QRT_GetRuleRecordSize(record);
    Request request(context, ClientKind::Any, Command::Request38);
    request.Tag(AllocationTag::Request38).Require(size != 0 && reply).Bytes(record, size);
    if (overrideMode)
        request.PatchU32(sizeof(DriverRequestHeader) + offsetof(RuleRecordHead, m_Mode), OverridingMode);
    return request.SendAtLeast(reply, 0);
}

HRESULT QRT_Request36(QRT_CLIENT_CONTEXT* context, uint32_t* size) noexcept {
    return Request(context, ClientKind::Any, Command::Request36).SendExact(size);
}

HRESULT QRT_Request37(QRT_CLIENT_CONTEXT* context, uint32_t value, void** data, uint32_t* size) noexcept {
    return FetchWithSize36(context, Request(context, ClientKind::Any, Command::Request37).U32(value), data, size);
}

HRESULT QRT_Request9c(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, void** data,
                      uint32_t* size) noexcept {
    return FetchWithSize36(context, Request(context, ClientKind::Any, Command::Request9c).U32(first).U32(second), data,
                           size);
}
