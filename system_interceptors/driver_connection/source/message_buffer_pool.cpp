#include "driver_connection/message_buffer_pool.h"

#include "driver_client/message_transport.h"

namespace zorv {

MessageBufferPool::MessageBufferPool() {
    // Giving a block back never allocates.
    m_blocks.reserve(QRT_AgGetMessageBlockLimit());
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

// NOLINTNEXTLINE(bugprone-exception-escape): the vector has its room already
void MessageBufferPool::Give(void* block) noexcept {
    if (const oxa::CriticalSection::Guard guard(m_lock); block && m_blocks.size() < QRT_AgGetMessageBlockLimit()) {
        m_blocks.push_back(block);
        return;
    }
    oxa::ProcessHeapFree(block);
}

} // namespace zorv
