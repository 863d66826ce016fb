#pragma once

#include <oxa/rtl/vector.h>
#include <oxa/system/critical_section.h>

namespace zorv {

/// Keeps receive blocks for reuse, so that a steady stream of events needs no heap. The block given last is taken
/// first, while it is still warm.
class MessageBufferPool {
public:
    MessageBufferPool();
    ~MessageBufferPool();

    /// Returns null when there is no memory.
    void* Take() noexcept;
    void Give(void* block) noexcept;

private:
    oxa::CriticalSection m_lock;
    oxa::types::vector_t<void*> m_blocks;
};

} // namespace zorv
