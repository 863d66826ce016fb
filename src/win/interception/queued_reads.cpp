#include "interception/queued_reads.h"

#include <algorithm>

namespace zorv {

HRESULT QueuedReads::Queue(void* block) noexcept {
    // Noted first, because another thread may fetch the read before this call returns.
    Replace(nullptr, block);
    const HRESULT hr = QRT_AgQueueMessageRead(m_context, block);
    if (FAILED(hr))
        Replace(block, nullptr);
    return hr;
}

HRESULT QueuedReads::Fetch(Fetched& message) noexcept {
    const void* ended = nullptr;
    const HRESULT hr =
        QRT_AgGetSingleMessage(m_context, &message.block, &message.longBuffer, nullptr, &message.total, &ended);
    message.endedRead = ended != nullptr;
    if (ended)
        Replace(ended, nullptr);
    return hr;
}

void QueuedReads::Dismiss(const Fetched& message) noexcept {
    if (!message.block)
        return;
    QRT_AgSetEmptyVerdict(m_context, message.block);
    if (message.longBuffer)
        m_allocator.Free(message.longBuffer);
    m_allocator.FreeMessageBuffer(message.block);
}

void QueuedReads::Withdraw() noexcept {
    for (const void* block : m_blocks) {
        if (block)
            QRT_AgCancelMessageRead(m_context, block);
    }
    while (std::ranges::any_of(m_blocks, std::identity())) {
        Fetched message;
        // Without a completion port that works, the blocks are better lost than freed under the system's hands.
        if (const HRESULT hr = Fetch(message); !message.endedRead && hr != E_ABORT)
            return;
        Dismiss(message);
    }
    for (void* none = nullptr; qrt::WaitForRead(*m_context, 0, none) == E_ABORT;) {
    }
}

void QueuedReads::Replace(const void* old, const void* block) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    if (const auto place = std::ranges::find(m_blocks, old); place != m_blocks.end())
        *place = block;
}

} // namespace zorv
