#include "driver_client/sized_fetch.h"

namespace qrt {

bool ReplyBlock::Allocate(uint32_t capacity) noexcept {
    // The last round's block goes first, so that two never exist at once.
    m_block = {};
    m_block = ContextBuffer(*m_context, capacity, m_tag);
    return static_cast<bool>(m_block);
}

HRESULT ReplyBlock::HandOut(HRESULT hr, void** block, uint32_t* size) noexcept {
    if (SUCCEEDED(hr)) {
        *block = m_block.Detach();
        Put(size, m_size);
    }
    return hr;
}

bool ReplyBytes::Allocate(uint32_t capacity) noexcept {
    try {
        m_bytes.assign(capacity, 0);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

HRESULT ProbeSize(Request& request, uint32_t* size, HRESULT bad) noexcept {
    const HRESULT hr = request.SendExact(size, bad);
    return SUCCEEDED(hr) && *size == 0 ? bad : hr;
}

HRESULT FetchOnce(ReplyBlock& reply, Request& request, uint32_t capacity, uint32_t minimum,
                  std::optional<HRESULT> refusal) noexcept {
    if (FAILED(request.Status()))
        return request.Status();
    return Fetch(reply, capacity, [&](void* buffer, uint32_t size, uint32_t* returned) {
        *returned = size;
        const HRESULT hr = request.SendSized(buffer, returned, minimum);
        return FAILED(hr) ? refusal.value_or(hr) : hr;
    });
}

} // namespace qrt
