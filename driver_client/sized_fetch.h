#pragma once

// Replies whose size only the driver knows: ask for the size, allocate, fetch, and try again when the data has grown.

#include "driver_client/request.h"

#include <variant>
#include <vector>

namespace qrt {

/// A reply in a block of the context's allocator, for a request that hands the block to its caller.
class ReplyBlock {
public:
    /// `context` is not looked at before the first allocation.
    ReplyBlock(const QRT_CLIENT_CONTEXT* context, AllocationTag tag) noexcept : m_context(context), m_tag(tag) {}

    bool Allocate(uint32_t capacity) noexcept;
    void Trim(uint32_t size) noexcept { m_size = size; }
    uint8_t* Data() const noexcept { return m_block.Data(); }
    uint32_t Size() const noexcept { return m_size; }

    /// Gives the block and, where asked for, the reply's size to the caller if `hr` is a success. Returns `hr`.
    HRESULT HandOut(HRESULT hr, void** block, uint32_t* size = nullptr) noexcept;

private:
    const QRT_CLIENT_CONTEXT* m_context;
    AllocationTag m_tag;
    ContextBuffer m_block;
    uint32_t m_size = 0;
};

/// A reply that stays inside the library.
class ReplyBytes {
public:
    bool Allocate(uint32_t capacity) noexcept;
    void Trim(uint32_t size) noexcept { m_bytes.resize(size); }
    /// Null for a capacity of 0.
    uint8_t* Data() noexcept { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    oxa::ByteView View() const noexcept { return m_bytes; }
    std::vector<uint8_t> Take() noexcept { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

/// Asks for another round, with a buffer of this size.
struct Again {
    uint32_t capacity;
};

using RoundResult = std::variant<HRESULT, Again>;

struct RoundLimit {
    uint32_t rounds = 5;
    HRESULT exhausted = InsufficientBuffer;
};

/// Fills `reply`, a `ReplyBlock` or `ReplyBytes`, beginning with a buffer of `capacity` bytes. Each round gets a new
/// zeroed buffer and calls `read(void* buffer, uint32_t capacity, uint32_t* returned)`, which answers with the
/// fetch's result or with `Again`. On success `reply` has the size that the driver returned; a count beyond the
/// buffer gives E_UNEXPECTED. After a failure `reply` holds nothing to read.
template <class Reply, class Read>
HRESULT Fetch(Reply& reply, uint32_t capacity, Read read, RoundLimit limit = {}) noexcept {
    for (uint32_t round = 0; round < limit.rounds; ++round) {
        if (!reply.Allocate(capacity))
            return E_OUTOFMEMORY;
        uint32_t returned = 0;
        const RoundResult result = read(reply.Data(), capacity, &returned);
        if (const Again* again = std::get_if<Again>(&result)) {
            capacity = again->capacity;
            continue;
        }
        const HRESULT hr = *std::get_if<HRESULT>(&result);
        if (FAILED(hr))
            return hr;
        if (returned > capacity)
            return E_UNEXPECTED;
        reply.Trim(returned);
        return hr;
    }
    return limit.exhausted;
}

/// For a command that refuses a small buffer with `tooSmall` and reports the size needed as its count. `send` is
/// called like `read` above and returns the driver's answer.
template <class Reply, class Send>
HRESULT FetchByCount(Reply& reply, uint32_t capacity, Send send, HRESULT tooSmall = InsufficientBuffer) noexcept {
    const auto read = [&](void* buffer, uint32_t size, uint32_t* returned) -> RoundResult {
        const HRESULT hr = send(buffer, size, returned);
        if (hr == tooSmall)
            return Again{*returned};
        return hr;
    };
    return Fetch(reply, capacity, read, {.exhausted = tooSmall});
}

/// For a command that answers a 4-byte buffer with the size of its data. Another reply, or a size of 0, gives `bad`.
HRESULT ProbeSize(Request& request, uint32_t* size, HRESULT bad = E_UNEXPECTED) noexcept;

/// One round, whose reply must have between `minimum` and `capacity` bytes: else E_UNEXPECTED.
/// `refusal` takes the place of that code, and of the driver's own failure.
HRESULT FetchOnce(ReplyBlock& reply, Request& request, uint32_t capacity, uint32_t minimum,
                  std::optional<HRESULT> refusal = {}) noexcept;

} // namespace qrt
