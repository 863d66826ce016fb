#include "driver_connection/message_buffer_pool.h"

#include "driver_client/port.h"

namespace zorv {

MessageBufferPool::MessageBufferPool() {
    // Giving a block back never allocates.
    m_blocks.reserve(Limit);
}

MessageBufferPool::~MessageBufferPool() {
    for (void* block : m_blocks)
        oxa::ProcessHeapFree(block);
}

void* MessageBufferPool::Take() noexcept {
    if (const oxa::CriticalSection::Guard guard(m_lock); !m_blocks.empty()) {
        void* const block = m_blocks.back();
        m_blocks.pop_back();
        return block;
    }
    return oxa::ProcessHeapAlloc(qrt::MessageBlockSize);
}

void MessageBufferPool::Give(void* block) noexcept {
    if (const oxa::CriticalSection::Guard guard(m_lock); block && m_blocks.size() < Limit) {
        m_blocks.push_back(block);
        return;
    }
    oxa::ProcessHeapFree(block);
}

} // namespace zorv
