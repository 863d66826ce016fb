#include "sim/windows/heap_watch.h"

#include "sim/last_error.h"
#include "sim/windows/guard_page.h"

#include <cstdlib>

namespace sim {

template <class Allocate>
void* HeapWatch::Take(size_t size, Allocate allocate) {
    // A guarded block is filled, which would take long for the sizes that a damaged message claims.
    constexpr size_t LargestGuarded = 1 << 20;

    const auto lastError = KeepLastError();
    ++m_allocations;
    if (failure.Strikes())
        return nullptr;

    const bool guarded = m_guarded && size <= LargestGuarded;
    void* const block = guarded ? AllocateGuarded(size) : allocate();
    if (block) {
        const std::lock_guard guard(m_lock);
        // The real heap may hand out a block again that was freed behind the watch's back.
        const auto [entry, added] = m_blocks.try_emplace(block, Block{guarded, size});
        if (!added) {
            m_liveBytes -= entry->second.size;
            entry->second = {guarded, size};
        }
        m_liveBytes += size;
        m_freed.erase(block);
    }
    return block;
}

HeapWatch::Freed HeapWatch::Forget(void* block, HANDLE heap) {
    const auto lastError = KeepLastError();
    std::unique_lock guard(m_lock);
    const auto entry = m_blocks.extract(block);
    if (entry) {
        m_liveBytes -= entry.mapped().size;
        m_freed.insert(block);
    }
    const bool freedBefore = !entry && m_freed.contains(block);
    guard.unlock();

    // Another module may have been given the block since: then the heap holds it as live.
    if (freedBefore && heap && !HeapValidate(heap, 0, block)) {
        ++m_doubleFrees;
        return Freed::Twice;
    }
    const bool guarded = entry && entry.mapped().guarded;
    if (guarded)
        FreeGuarded(block);
    return guarded ? Freed::Here : Freed::ByTheHeap;
}

HeapWatch::HeapWatch(HMODULE module) {
    m_imports.push_back(SIM_REPLACE(module, HeapAlloc, [this](auto original, HANDLE heap, DWORD flags, SIZE_T size) {
        return Take(size, [&] { return original(heap, flags, size); });
    }));
    m_imports.push_back(SIM_REPLACE(
        module, malloc, [this](auto original, size_t size) { return Take(size, [&] { return original(size); }); }));
    m_imports.push_back(SIM_REPLACE(module, free, [this](auto original, void* block) {
        if (Forget(block, nullptr) == Freed::ByTheHeap)
            original(block);
    }));

    const auto heapFree = [this](auto original, HANDLE heap, DWORD flags, void* block) -> BOOL {
        const Freed freed = Forget(block, heap);
        if (freed == Freed::Twice) {
            // As the heap answers for a block that is not its own.
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return freed == Freed::Here ? TRUE : original(heap, flags, block);
    };
    m_imports.push_back(SIM_REPLACE(module, HeapFree, heapFree));
    // The host frees the buffers of strings and vectors that the DLL has filled for it.
    m_imports.push_back(SIM_REPLACE(ThisProgram(), HeapFree, [heapFree](auto... args) { return heapFree(args...); }));
}

size_t HeapWatch::LiveBlocks() const {
    const std::lock_guard guard(m_lock);
    return m_blocks.size();
}

size_t HeapWatch::LiveBytes() const {
    const std::lock_guard guard(m_lock);
    return m_liveBytes;
}

} // namespace sim
