#include "driver_client/name_requests.h"

#include "driver_client/sized_fetch.h"

using namespace qrt;

namespace {

/// A request that may be long, and so needs a tag.
class NameRequest : public Request {
public:
    NameRequest(QRT_CLIENT_CONTEXT* context, Command command, AllocationTag tag = AllocationTag::Name) noexcept
        : Request(context, ClientKind::Any, command) {
        Tag(tag);
    }
};

HRESULT QueryByName(QRT_CLIENT_CONTEXT* context, Command command, const wchar_t* name, void* reply,
                    uint32_t size) noexcept {
    return NameRequest(context, command).NonEmptyText(name).SendToFill(reply, size);
}

HRESULT ReadByName(QRT_CLIENT_CONTEXT* context, Command command, const wchar_t* name, void* reply,
                   uint32_t* size) noexcept {
    return NameRequest(context, command).NonEmptyText(name).SendSized(reply, size, 1);
}

/// Zeros behind a list of strings: enough for a terminator behind half a character.
constexpr uint32_t TerminatorRoom = 3;

RoundResult ProbeStrings(Request& request) noexcept {
    uint32_t size = 0;
    if (const HRESULT hr = ProbeSize(request, &size); FAILED(hr))
        return hr;
    if (const auto capacity = oxa::CheckedSum(size, TerminatorRoom))
        return Again{*capacity};
    return E_UNEXPECTED;
}

HRESULT FetchStrings(Request& request, ReplyBlock& reply) noexcept {
    const RoundResult probe = ProbeStrings(request);
    const Again* const first = std::get_if<Again>(&probe);
    if (!first)
        return *std::get_if<HRESULT>(&probe);

    uint32_t roundsLeft = 4;
    const auto read = [&](void* buffer, uint32_t capacity, uint32_t* returned) -> RoundResult {
        *returned = capacity - TerminatorRoom;
        const HRESULT hr = request.SendSized(buffer, returned, 1);
        if (SUCCEEDED(hr))
            std::memset(static_cast<uint8_t*>(buffer) + *returned, 0, TerminatorRoom);
        if (SUCCEEDED(hr) || HRESULT_CODE(hr) != ERROR_INSUFFICIENT_BUFFER)
            return hr;
        // The refusal does not tell the new size.
        return --roundsLeft != 0 ? ProbeStrings(request) : E_FAIL;
    };
    return Fetch(reply, first->capacity, read);
}

} // namespace

HRESULT QRT_Request24(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply) noexcept {
    return QueryByName(context, Command::Request24, name, reply, 40);
}

HRESULT QRT_Request25(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply) noexcept {
    return QueryByName(context, Command::Request25, name, reply, 20);
}

HRESULT QRT_Request27(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply) noexcept {
    return QueryByName(context, Command::Request27, name, reply, 240);
}

HRESULT QRT_Request4f(QRT_CLIENT_CONTEXT* context, const wchar_t* name, uint32_t value, void* reply) noexcept {
    return NameRequest(context, Command::Request4f).NonEmptyText(name).U32(value).SendToFill(reply, 40);
}

HRESULT QRT_Request5c(QRT_CLIENT_CONTEXT* context, const wchar_t* name, uint64_t* reply) noexcept {
    return NameRequest(context, Command::Request5c, AllocationTag::Request5a).NonEmptyText(name).SendExact(reply);
}

HRESULT QRT_Request5d(QRT_CLIENT_CONTEXT* context, const char* name, uint64_t* reply) noexcept {
    const uint32_t length = name ? strnlen(name, StringLengthLimit) : StringLengthLimit;
    return NameRequest(context, Command::Request5d, AllocationTag::Request5a)
        .Require(length < StringLengthLimit)
        .Bytes(name, length + 1)
        .SendExact(reply);
}

HRESULT QRT_Request29(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply, uint32_t* size) noexcept {
    return ReadByName(context, Command::Request29, name, reply, size);
}

HRESULT QRT_Request2e(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply, uint32_t* size) noexcept {
    return ReadByName(context, Command::Request2e, name, reply, size);
}

HRESULT QRT_Requesta0(QRT_CLIENT_CONTEXT* context, const wchar_t* name, void* reply, uint32_t* size) noexcept {
    return ReadByName(context, Command::Requesta0, name, reply, size);
}

HRESULT QRT_Request26(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, const wchar_t* name, void* reply,
                      uint32_t* size) noexcept {
    return NameRequest(context, Command::Request26)
        .RequireBuffer(reply, size)
        .U32(first)
        .U32(second)
        .NonEmptyText(name)
        .SendCounted(reply, size);
}

HRESULT QRT_Request2a(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, const void* data, uint32_t size,
                      const wchar_t* name, uint32_t* reply) noexcept {
    return NameRequest(context, Command::Request2a)
        .Require(size != 0)
        .U32(first)
        .U32(second)
        .U32(size)
        .Bytes(data, size)
        .NonEmptyText(name)
        .SendForOptionalValue(reply);
}

HRESULT QRT_Request2f(QRT_CLIENT_CONTEXT* context, const void* block, uint32_t size, void* reply,
                      uint32_t* replySize) noexcept {
    constexpr uint32_t Query = 1;

    NameRequest request(context, Command::Request2f);
    if (FAILED(request.Require(size != 0).Bytes(block, size).Status()))
        return request.Status();
    if (oxa::ReadAt<uint32_t>(oxa::ViewBytes(block, size)) != Query)
        return request.Send(nullptr, 0, replySize);
    return request.RequireBuffer(reply, replySize).SendCounted(reply, replySize);
}

HRESULT QRT_Request5b(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, const void* data,
                      uint32_t size) noexcept {
    return NameRequest(context, Command::Request5b, AllocationTag::Request5a)
        .Require(size != 0)
        .U32(first)
        .U32(second)
        .Bytes(data, size)
        .Send();
}

HRESULT QRT_Request23(QRT_CLIENT_CONTEXT* context, void** strings, uint32_t* size) noexcept {
    Request request(context, ClientKind::Any, Command::Request23);
    ReplyBlock reply(context, AllocationTag::Name);
    Put(strings, nullptr);
    return reply.HandOut(FetchStrings(request.Require(strings && size), reply), strings, size);
}

HRESULT QRT_NextMultiString(const void* strings, uint32_t size, uint32_t* index, const wchar_t** string) noexcept {
    const uint32_t length = size / sizeof(wchar_t);
    if (!strings || !index || !string || *index >= length)
        return E_INVALIDARG;
    *string = static_cast<const wchar_t*>(strings) + *index;
    *index = std::min<uint32_t>(*index + wcsnlen(*string, length - *index) + 1, length);
    return S_OK;
}
