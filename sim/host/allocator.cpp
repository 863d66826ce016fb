#include "sim/host/allocator.h"

#include "sim/last_error.h"
#include "sim/windows/guard_page.h"

namespace sim {

// A host's allocator over the heap leaves the thread's last error alone, and the host checks that its threads come back
// from a task with theirs.
void* OXA_CALL Allocator::Alloc(uint32_t size) {
    const auto lastError = KeepLastError();
    ++m_allocations;
    if (failure.Strikes())
        return nullptr;

    const bool guarded = m_guarded;
    void* const block = guarded ? AllocateGuarded(size) : std::malloc(size);
    if (block) {
        const std::lock_guard guard(m_lock);
        m_blocks.emplace(block, Block{guarded, size});
        m_liveBytes += size;
    }
    return block;
}

void OXA_CALL Allocator::Reserved() {
    ReservedSlot();
}

void OXA_CALL Allocator::Free(void* block) {
    const auto lastError = KeepLastError();
    std::unique_lock guard(m_lock);
    const auto entry = m_blocks.extract(block);
    if (entry)
        m_liveBytes -= entry.mapped().size;
    guard.unlock();

    if (!entry)
        Misuse("a block was freed that the allocator does not own");
    if (entry.mapped().guarded)
        FreeGuarded(block);
    else
        std::free(block);
}

size_t Allocator::LiveBlocks() const {
    const std::lock_guard guard(m_lock);
    return m_blocks.size();
}

size_t Allocator::LiveBytes() const {
    const std::lock_guard guard(m_lock);
    return m_liveBytes;
}

} // namespace sim
