#include "driver_client/opaque_file_requests.h"

#include "driver_client/request.h"

using namespace qrt;

namespace {

HRESULT AskByName(QRT_CLIENT_CONTEXT* context, Command command, oxa::ByteView values, const WideText& name,
                  uint32_t* answer) noexcept {
    std::array<uint32_t, 2> reply = {};
    const HRESULT hr = Request(context, ClientKind::Any, command)
                           .Tag(AllocationTag::Name)
                           .Require(answer != nullptr)
                           .U32(0)
                           .Bytes(values.data(), values.size())
                           .U32(name.size)
                           .Text(name)
                           .SendAtLeast(&reply, 1, E_FAIL);
    if (SUCCEEDED(hr))
        Put(answer, reply[0]);
    return hr;
}

template <uint32_t Size>
HRESULT FetchSizedBlock(QRT_CLIENT_CONTEXT* context, Command command, SizedBlock<Size>* block) noexcept {
    static_assert(sizeof *block == Size);
    return Request(context, ClientKind::Any, command)
        .Require(!block || block->m_Size == Size, HRESULT_FROM_WIN32(ERROR_BAD_LENGTH))
        .U32(Size)
        .SendExact(block, InvalidData);
}

} // namespace

HRESULT QRT_Requestb4(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept {
    uint8_t answer = 0;
    const HRESULT hr =
        Request(context, ClientKind::Any, Command::Requestb4).U32(first).U32(second).SendAtLeast(&answer, 0);
    return SUCCEEDED(hr) && answer == 0 ? S_FALSE : hr;
}

HRESULT QRT_Requestbf(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 7>& values, const wchar_t* name,
                      uint32_t* answer) noexcept {
    return AskByName(context, Command::Requestbf, oxa::BytesOf(values), name, answer);
}

HRESULT QRT_Requestc0(QRT_CLIENT_CONTEXT* context, const std::array<uint32_t, 5>& values, const wchar_t* name,
                      uint32_t* answer) noexcept {
    return AskByName(context, Command::Requestc0, oxa::BytesOf(values), name, answer);
}

HRESULT QRT_Request5dc(QRT_CLIENT_CONTEXT* context, uint32_t* first, uint32_t* second) noexcept {
    std::array<uint32_t, 2> reply = {};
    const HRESULT hr = Request(context, ClientKind::Any, Command::Request5dc).SendExact(&reply, InvalidData);
    if (SUCCEEDED(hr)) {
        Put(first, reply[0]);
        Put(second, reply[1]);
    }
    return hr;
}

HRESULT QRT_Request5dd(QRT_CLIENT_CONTEXT* context, SizedBlock<88>* block) noexcept {
    return FetchSizedBlock(context, Command::Request5dd, block);
}

HRESULT QRT_Request5de(QRT_CLIENT_CONTEXT* context, SizedBlock<116>* block) noexcept {
    return FetchSizedBlock(context, Command::Request5de, block);
}

HRESULT QRT_Request612(QRT_CLIENT_CONTEXT* context, uint32_t value, void* reply, uint32_t size) noexcept {
    return Request(context, ClientKind::Any, Command::Request612).U32(value).SendToFill(reply, size, InvalidData);
}

HRESULT QRT_Request780(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept {
    return Request(context, ClientKind::Any, Command::Request780).U32(first).U32(second).Send();
}

HRESULT QRT_Request834(QRT_CLIENT_CONTEXT* context, int32_t value) noexcept {
    return Request(context, ClientKind::Any, Command::Request834).Value(int64_t{value}).Send();
}

HRESULT QRT_NotSupported() noexcept {
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
}

void QRT_Nothing() noexcept {}
