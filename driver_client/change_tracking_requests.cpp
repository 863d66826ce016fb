#include "driver_client/change_tracking_requests.h"

#include "driver_client/generic_requests.h"
#include "driver_client/request.h"

using namespace qrt;

namespace {

// The driver answers most of these requests in place: the reply has the layout of the payload, and what a short one
// does not reach stays as it was sent. Each payload ends with this.
using Spare = std::array<uint32_t, 2>;

struct InitializePayload {
    ClientId m_Client = {0x3b, 0x9e, 0x61, 0xc4, 0x07, 0x5d, 0x4a, 0x82,
                         0x9f, 0x14, 0xd0, 0x6a, 0x2e, 0xb7, 0x53, 0xf8};
    uint32_t m_First = 0;
    uint32_t m_Value = 0;
    uint32_t m_Second = 0;
    uint32_t m_State = 0;
    Spare m_Spare = {};
};

struct RequestaaPayload {
    uint32_t m_First = 0;
    uint32_t m_Value = 0;
    uint32_t m_Second = 0;
    uint32_t m_State = 0;
    Spare m_Spare = {};
};

struct StatePayload {
    uint32_t m_State = 0;
    Spare m_Spare = {};
};

template <size_t Count>
struct ValuesPayload {
    std::array<uint32_t, Count> m_Values = {};
    uint32_t m_State = 0;
    Spare m_Spare = {};
};

#pragma pack(push, 4)
template <class Key>
struct QueryPayload {
    Key m_File = {};
    uint32_t m_State = 0;
    FileChangeRecord m_Record = {};
    Spare m_Spare = {};
};
#pragma pack(pop)

/// The file's name follows.
struct NameQueryPayload {
    uint32_t m_State = 0;
    FileChangeRecord m_Record = {};
    Spare m_Spare = {};
};

static_assert(sizeof(InitializePayload) == 40 && sizeof(RequestaaPayload) == 24 && sizeof(StatePayload) == 12);
static_assert(sizeof(QueryPayload<HANDLE>) == 32 && sizeof(QueryPayload<uint64_t>) == 36);
static_assert(sizeof(NameQueryPayload) == 28);

/// Sends `payload` and `name` behind it, and takes the reply into `payload`.
template <class Payload>
HRESULT SendInPlace(Request& request, Payload& payload, uint32_t* state, uint32_t minimum = 1,
                    const WideText& name = L"") noexcept {
    payload.m_State = FieldOf(state);
    uint32_t returned = 0;
    const HRESULT hr = request.Value(payload).Text(name).Send(&payload, sizeof payload, &returned);
    if (FAILED(hr))
        return hr;
    if (returned < minimum)
        return E_UNEXPECTED;
    Put(state, payload.m_State);
    return hr;
}

template <class Payload>
HRESULT SendForState(QRT_CLIENT_CONTEXT* context, Command command, Payload payload, uint32_t* state) noexcept {
    Request request(context, ClientKind::Any, command);
    return SendInPlace(request, payload, state);
}

template <class Payload>
HRESULT SendForPair(QRT_CLIENT_CONTEXT* context, Command command, Payload payload, uint32_t* first, uint32_t* second,
                    uint32_t* state) noexcept {
    Request request(context, ClientKind::Any, command);
    const HRESULT hr = SendInPlace(request.Require(first && second), payload, state);
    if (SUCCEEDED(hr)) {
        Put(first, payload.m_First);
        Put(second, payload.m_Second);
    }
    return hr;
}

template <class Payload>
HRESULT SendForRecord(Request& request, Payload payload, uint32_t* state, FileChangeRecord* record,
                      uint32_t minimum = 1, const WideText& name = L"") noexcept {
    const HRESULT hr = SendInPlace(request.Require(record != nullptr), payload, state, minimum, name);
    if (SUCCEEDED(hr))
        Put(record, FileChangeRecord(payload.m_Record));
    return hr;
}

} // namespace

HRESULT QRT_Ostrel3_InitializeDiagEx(QRT_CLIENT_CONTEXT* context, uint32_t* diagnostics, uint32_t* first,
                                     uint32_t* second, uint32_t* state) noexcept {
    constexpr uint32_t StandardValue = 300000;

    const InitializePayload payload = {.m_First = reinterpret_cast<uintptr_t>(diagnostics), .m_Value = StandardValue};
    return SendForPair(context, Command::ChangesInitialize, payload, first, second, state);
}

HRESULT QRT_Ostrel3_Reinitialize(QRT_CLIENT_CONTEXT* context, uint32_t* state) noexcept {
    return SendForState(context, Command::ChangesReinitialize, StatePayload(), state);
}

HRESULT QRT_Ostrel3_Close(QRT_CLIENT_CONTEXT* context, uint32_t* state) noexcept {
    return SendForState(context, Command::ChangesClose, StatePayload(), state);
}

HRESULT QRT_Ostrel3_Read(QRT_CLIENT_CONTEXT* context, void* batch, uint32_t* returned) noexcept {
    constexpr uint32_t ReadMode = 5;

    if (batch)
        std::memset(batch, 0, sizeof(ChangeBatchHead));
    return Request(context, ClientKind::Any, Command::ChangesRead)
        .Require(batch != nullptr)
        .U32(ReadMode)
        .U32(ChangeBatchSize)
        .Value(Spare())
        .Send(batch, ChangeBatchSize, returned);
}

HRESULT QRT_Ostrel3_CommitRead(QRT_CLIENT_CONTEXT* context, uint32_t count, uint32_t* state) noexcept {
    return SendForState(context, Command::ChangesCommit, ValuesPayload<1>{{count}}, state);
}

HRESULT QRT_Ostrel3_QueryFileByHandle(QRT_CLIENT_CONTEXT* context, HANDLE file, uint32_t* state,
                                      FileChangeRecord* record) noexcept {
    Request request(context, ClientKind::Any, Command::ChangesQueryByHandle);
    return SendForRecord(request, QueryPayload<HANDLE>{file}, state, record);
}

HRESULT QRT_Ostrel3_QueryFileByPseudoFile(QRT_CLIENT_CONTEXT* context, uint64_t pseudoFile, uint32_t* state,
                                          FileChangeRecord* record) noexcept {
    Request request(context, ClientKind::Any, Command::ChangesQueryByPseudoFile);
    return SendForRecord(request, QueryPayload<uint64_t>{pseudoFile}, state, record, sizeof(QueryPayload<uint64_t>));
}

HRESULT QRT_Ostrel3_QueryFileByName(QRT_CLIENT_CONTEXT* context, const wchar_t* ntPath, uint32_t* state,
                                    FileChangeRecord* record) noexcept {
    const WideText name(ntPath);
    Request request(context, ClientKind::Any, Command::ChangesQueryByName);
    request.Tag(AllocationTag::Name).Require(name.size != 0);
    return SendForRecord(request, NameQueryPayload(), state, record, 1, name);
}

HRESULT QRT_Ostrel3_GetFileId(QRT_CLIENT_CONTEXT* context, HANDLE file, FileChangeRecord* record) noexcept {
    return Request(context, ClientKind::Any, Command::GetFileId).Value(file).SendExact(record);
}

HRESULT QRT_Ostrel3_Request44e(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* first, uint32_t* second,
                               uint32_t* state) noexcept {
    return SendForPair(context, Command::ChangesInitialize, InitializePayload{.m_Value = value}, first, second, state);
}

HRESULT QRT_Ostrel3_Requestaa(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* first, uint32_t* second,
                              uint32_t* state) noexcept {
    return QRT_Ostrel3_RequestaaWithValue(context, 0, value, first, second, state);
}

HRESULT QRT_Ostrel3_RequestaaWithValue(QRT_CLIENT_CONTEXT* context, uint32_t firstValue, uint32_t value,
                                       uint32_t* first, uint32_t* second, uint32_t* state) noexcept {
    return SendForPair(context, Command::Requestaa, RequestaaPayload{firstValue, value}, first, second, state);
}

HRESULT QRT_Ostrel3_Requestad(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* state) noexcept {
    return SendForState(context, Command::Requestad, ValuesPayload<1>{{value}}, state);
}

HRESULT QRT_Ostrel3_Requestb0(QRT_CLIENT_CONTEXT* context, uint32_t value, uint32_t* state) noexcept {
    return SendForState(context, Command::Requestb0, ValuesPayload<1>{{value}}, state);
}

HRESULT QRT_Ostrel3_Requestd3(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, uint32_t* state) noexcept {
    return SendForState(context, Command::Requestd3, ValuesPayload<2>{{first, second}}, state);
}

HRESULT QRT_Ostrel3_Requestd5(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, uint32_t* state) noexcept {
    return SendForState(context, Command::Requestd5, ValuesPayload<2>{{first, second}}, state);
}

HRESULT QRT_Ostrel3_Requestd4(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, void* reply,
                              uint32_t size) noexcept {
    return Request(context, ClientKind::Any, Command::Requestd4).U32(first).U32(second).SendToFill(reply, size);
}

HRESULT QRT_Request14(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request14);
}

HRESULT QRT_Request1b(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::Request1b);
}
