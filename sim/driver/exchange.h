#pragma once

#include "sim/bytes.h"
#include "sim/driver/port.h"

#include <algorithm>

namespace sim {

constexpr HRESULT InvalidFunction = __HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION);
constexpr HRESULT InsufficientBuffer = __HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
constexpr HRESULT MoreData = __HRESULT_FROM_WIN32(ERROR_MORE_DATA);
constexpr HRESULT NotFound = __HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
constexpr HRESULT Aborted = __HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);

/// One request and the place for its reply, on the thread that sent it. Offsets count from the start of the request.
struct Exchange {
    uint8_t U8(size_t offset) const { return U8At(request, offset); }
    uint16_t U16(size_t offset) const { return U16At(request, offset); }
    uint32_t U32(size_t offset) const { return U32At(request, offset); }
    uint64_t U64(size_t offset) const { return U64At(request, offset); }

    /// A reply that does not fit is not written: the answer is then `tooSmall`, with the size needed as the count.
    HRESULT Reply(ByteView reply, HRESULT tooSmall = InsufficientBuffer) {
        returned = reply.size();
        if (reply.size() > room.size())
            return tooSmall;
        std::ranges::copy(reply, room.begin());
        return S_OK;
    }

    Port& port;
    ByteView request;
    std::span<uint8_t> room;
    uint32_t returned = 0;
};

} // namespace sim
