#include "driver_client/client_requests.h"

#include "driver_client/application_requests.h"
#include "driver_client/hash_requests.h"
#include "driver_client/sized_fetch.h"

using namespace qrt;

namespace {

/// Several commands take a record of this size, of which each uses other fields.
constexpr uint32_t RecordSize = 40;
constexpr uint32_t RecordRequestSize = sizeof(DriverRequestHeader) + RecordSize;
constexpr AllocationTag NamedRecordTag = AllocationTag::FullDiskEncryption;

class ClientRequest : public Request {
public:
    ClientRequest(QRT_CLIENT_CONTEXT* context, Command command, AllocationTag tag = AllocationTag::Name) noexcept
        : Request(context, ClientKind::Plain, command) {
        Tag(tag);
    }
};

Request& AppendRecord(Request& request, uint32_t wordAt0, uint32_t wordAt24) noexcept {
    return request.U32(wordAt0).Zeros(20).U32(wordAt24).PadTo(RecordRequestSize);
}

Request& AppendCounted(Request& request, const WideText& name) noexcept {
    return request.U32(name.size).Text(name);
}

/// The driver tells an empty second name from an absent one by its NUL.
Request& AppendNamePair(Request& request, const wchar_t* name, const wchar_t* optionalName) noexcept {
    AppendCounted(request, name);
    if (!optionalName)
        return request.U32(0);
    return *optionalName ? AppendCounted(request, optionalName) : request.U32(sizeof(wchar_t)).U16(0);
}

} // namespace

HRESULT QRT_ClientGetRegistrationValue(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept {
    if (const HRESULT hr = CheckContext(context, ClientKind::Plain); FAILED(hr))
        return hr;
    if (!value)
        return E_INVALIDARG;
    *value = FieldOf(context->m_Identity.data());
    return S_OK;
}

HRESULT QRT_ClientRequest4(QRT_CLIENT_CONTEXT* context, uint32_t mode, uint32_t* answer) noexcept {
    return ClientRequest(context, Command::Request4).U32(mode).SendExact(answer);
}

HRESULT QRT_ClientEnsureMode(QRT_CLIENT_CONTEXT* context, uint32_t want2) noexcept {
    constexpr uint32_t Ask = 0;

    const uint32_t wanted = want2 ? 2 : 1;
    uint32_t mode = 0;
    if (want2) {
        if (const HRESULT hr = QRT_ClientRequest4(context, wanted, &mode); SUCCEEDED(hr))
            return hr;
    }
    const HRESULT hr = QRT_ClientRequest4(context, Ask, &mode);
    return SUCCEEDED(hr) && mode != wanted ? E_FAIL : hr;
}

HRESULT QRT_ClientRequestc(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Requestc).Send();
}

HRESULT QRT_ClientRequest11(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request11).Send();
}

HRESULT QRT_ClientRequest19(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request19).Send();
}

HRESULT QRT_ClientRequest1e(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request1e).Send();
}

HRESULT QRT_ClientRequest2c(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request2c).Send();
}

HRESULT QRT_ClientRequest2d(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request2d).Send();
}

HRESULT QRT_ClientRequest41(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request41).Send();
}

HRESULT QRT_ClientRequest42(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request42).Send();
}

HRESULT QRT_ClientRequest68(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request68).Send();
}

HRESULT QRT_ClientRequest69(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request69).Send();
}

HRESULT QRT_ClientRequest6d(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request6d).Send();
}

HRESULT QRT_ClientRequest12f(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request12f).Send();
}

HRESULT QRT_ClientRequest386(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request386).Send();
}

HRESULT QRT_ClientRequest387(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request387).Send();
}

HRESULT QRT_ClientRequest516(QRT_CLIENT_CONTEXT* context) noexcept {
    return ClientRequest(context, Command::Request516).Send();
}

HRESULT QRT_ClientRequest6f(QRT_CLIENT_CONTEXT* context, uint32_t flag) noexcept {
    return ClientRequest(context, flag ? Command::Request6f : Command::Request70).Send();
}

HRESULT QRT_ClientRequestb(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return ClientRequest(context, Command::Requestb).U32(value).Send();
}

HRESULT QRT_ClientRequest64(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return ClientRequest(context, Command::Request64).U32(value).Send();
}

HRESULT QRT_ClientRequest65(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return ClientRequest(context, Command::Request65).U32(value).Send();
}

HRESULT QRT_ClientRequestba(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return ClientRequest(context, Command::Requestba).U32(value).Send();
}

HRESULT QRT_ClientRequest4c(QRT_CLIENT_CONTEXT* context, uint64_t value) noexcept {
    return ClientRequest(context, Command::Request4c).U64(value).Send();
}

HRESULT QRT_ClientRequest4d(QRT_CLIENT_CONTEXT* context, uint64_t value) noexcept {
    return ClientRequest(context, Command::Request4d).U64(value).Send();
}

HRESULT QRT_ClientRequest4e(QRT_CLIENT_CONTEXT* context, uint64_t value) noexcept {
    return ClientRequest(context, Command::Request4e).U64(value).Send();
}

HRESULT QRT_ClientRequest44d(QRT_CLIENT_CONTEXT* context, uint64_t value) noexcept {
    return ClientRequest(context, Command::Request44d).U64(value).Send();
}

HRESULT QRT_ClientRequest6a(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept {
    return ClientRequest(context, Command::Request6a).U32(first).U32(second).Send();
}

HRESULT QRT_ClientRequest6b(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept {
    return ClientRequest(context, Command::Request6b).U32(first).U32(second).Send();
}

HRESULT QRT_ClientRequestbc(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept {
    return ClientRequest(context, Command::Requestbc).U32(first).U32(second).Send();
}

HRESULT QRT_ClientRequestbd(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept {
    return ClientRequest(context, Command::Requestbd).U32(first).U32(second).Send();
}

HRESULT QRT_ClientRequest40(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 5>& values) noexcept {
    return ClientRequest(context, Command::Request40).U32(0).Value(values).PadTo(48).Send();
}

HRESULT QRT_ClientRequestbb(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 5>& values) noexcept {
    return ClientRequest(context, Command::Requestbb).U32(0).Value(values).PadTo(48).Send();
}

HRESULT QRT_ClientRequest12d(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept {
    return ClientRequest(context, Command::Request12d).Require(key != 0 && key != UINT32_MAX).U32(key).Send();
}

HRESULT QRT_ClientRequest12e(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept {
    return ClientRequest(context, Command::Request12e).Require(key != 0 && key != UINT32_MAX).U32(key).Send();
}

HRESULT QRT_ClientRequest517(QRT_CLIENT_CONTEXT* context, uint32_t key) noexcept {
    return ClientRequest(context, Command::Request517).Require(key != 0).U32(key).PadTo(RecordRequestSize).Send();
}

HRESULT QRT_ClientRequest71(QRT_CLIENT_CONTEXT* context, const void* record) noexcept {
    return ClientRequest(context, Command::Request71).Bytes(record, RecordSize).Send();
}

HRESULT QRT_ClientRequest72(QRT_CLIENT_CONTEXT* context, uint64_t firstKey, uint64_t secondKey,
                            uint32_t value) noexcept {
    return ClientRequest(context, Command::Request72)
        .Require(firstKey != 0 && secondKey != 0)
        .U64(firstKey)
        .U64(0)
        .U64(secondKey)
        .U32(value)
        .PadTo(RecordRequestSize)
        .Send();
}

HRESULT QRT_ClientRequest73(QRT_CLIENT_CONTEXT* context, uint64_t firstKey, uint64_t secondKey,
                            uint64_t value) noexcept {
    return ClientRequest(context, Command::Request73)
        .Require(firstKey != 0 && secondKey != 0)
        .U64(firstKey)
        .U64(value)
        .U64(secondKey)
        .PadTo(RecordRequestSize)
        .Send();
}

HRESULT QRT_ClientRequest39(QRT_CLIENT_CONTEXT* context, uint32_t value, const FilterParameterBlock* block) noexcept {
    ClientRequest request(context, Command::Request39, AllocationTag::Request38);
    return AppendParameterBlocks(request.U32(value), &block, 1).Send();
}

HRESULT QRT_ClientRequestbe(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second,
                            const wchar_t* name) noexcept {
    ClientRequest request(context, Command::Requestbe);
    return AppendCounted(request.U32(0).U32(first).U32(second), name).Send();
}

HRESULT QRT_ClientRequest385(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, const wchar_t* name,
                             const wchar_t* optionalName) noexcept {
    ClientRequest request(context, Command::Request385);
    return AppendNamePair(request.U32(first).PadTo(32).U32(second), name, optionalName).Send();
}

HRESULT QRT_ClientRequest77(QRT_CLIENT_CONTEXT* context, uint32_t flag, const wchar_t* firstName,
                            const wchar_t* secondName) noexcept {
    ClientRequest request(context, Command::Request77, NamedRecordTag);
    AppendRecord(request, 0, flag != 0).TerminatedText(firstName).TerminatedText(secondName);
    return request.PatchPayloadSize().Send();
}

HRESULT QRT_ClientRequest74(QRT_CLIENT_CONTEXT* context, uint8_t flag, uint32_t value, const wchar_t* name) noexcept {
    ClientRequest request(context, Command::Request74, NamedRecordTag);
    return AppendRecord(request, flag, value).NonEmptyText(name).Send();
}

HRESULT QRT_ClientRequest76(QRT_CLIENT_CONTEXT* context, uint32_t value, const wchar_t* name) noexcept {
    ClientRequest request(context, Command::Request76, NamedRecordTag);
    return AppendRecord(request, 0, value).NonEmptyText(name).Send();
}

HRESULT QRT_ClientRequest6c(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second,
                            const wchar_t* name) noexcept {
    ClientRequest request(context, Command::Request6c, NamedRecordTag);
    return request.U32(0).U32(first).U32(second).NonEmptyText(name).PatchPayloadSize().Send();
}

HRESULT QRT_ClientRequest1f(QRT_CLIENT_CONTEXT* context, uint32_t* reply) noexcept {
    return ClientRequest(context, Command::Request1f).SendExact(reply);
}

HRESULT QRT_ClientRequest32(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* reply) noexcept {
    return ClientRequest(context, Command::Request32).U32(value).SendExact(reply);
}

HRESULT QRT_ClientRequest67(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 6>& values,
                            std::array<uint32_t, 2>* optionalReply) noexcept {
    return ClientRequest(context, Command::Request67).Value(values).SendExactToOptional(optionalReply);
}

HRESULT QRT_ClientRequest2b(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 5>& values, const wchar_t* name,
                            const wchar_t* optionalName, std::array<uint32_t, 2>* optionalReply) noexcept {
    ClientRequest request(context, Command::Request2b);
    return AppendNamePair(request.Value(values), name, optionalName).SendExactToOptional(optionalReply);
}

HRESULT QRT_ClientRequestb9(QRT_CLIENT_CONTEXT* context, const wchar_t* firstName, const wchar_t* secondName,
                            const wchar_t* path, const wchar_t* optionalName, uint32_t* optionalReply) noexcept {
    ClientRequest request(context, Command::Requestb9);
    for (const wchar_t* name : {firstName, secondName, path, optionalName ? optionalName : L""})
        AppendCounted(request, name);
    if (FAILED(request.Status()))
        return request.Status();
    if (const HRESULT hr = QRT_SendPathChain(context, path); FAILED(hr))
        return hr;
    return request.SendExactToOptional(optionalReply);
}

HRESULT QRT_ClientRequest51e(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t capacity, uint32_t* returned) noexcept {
    return ClientRequest(context, Command::Request51e)
        .Require(reply && capacity != 0 && returned)
        .Send(reply, capacity, returned);
}

HRESULT QRT_ClientRequest51f(QRT_CLIENT_CONTEXT* context, uint32_t value, void* reply, uint32_t capacity,
                             uint32_t* returned) noexcept {
    return ClientRequest(context, Command::Request51f)
        .Require(reply && capacity != 0 && returned)
        .U32(value)
        .Send(reply, capacity, returned);
}

HRESULT QRT_ClientFetch30(QRT_CLIENT_CONTEXT* context, uint32_t value, void** data, uint32_t* optionalSize) noexcept {
    ClientRequest probe(context, Command::Request30);
    Put(data, nullptr);
    uint32_t size = 0;
    if (const HRESULT hr = ProbeSize(probe.Require(data != nullptr).U32(value), &size); FAILED(hr))
        return hr;
    ReplyBlock reply(context, AllocationTag::FilterDescription);
    const HRESULT hr = FetchOnce(reply, ClientRequest(context, Command::Request31).U32(value), size, 1);
    return reply.HandOut(hr, data, optionalSize);
}

HRESULT QRT_ClientFetchAfter32(QRT_CLIENT_CONTEXT* context, uint32_t value, void** data,
                               uint32_t* optionalSize) noexcept {
    constexpr auto Refused = HRESULT(0x80000012);

    ClientRequest request(context, Command::Request32);
    if (FAILED(request.Require(data != nullptr).Status()))
        return request.Status();
    Put(data, nullptr);
    uint32_t reply = 0;
    return SUCCEEDED(request.U32(value).SendExact(&reply)) ? QRT_ClientFetch30(context, 0, data, optionalSize)
                                                           : Refused;
}
