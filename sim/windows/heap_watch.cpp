#include "sim/windows/heap_watch.h"

#include <cstdlib>

namespace sim {

template <class Allocate>
void* HeapWatch::Take(Allocate allocate) {
    ++m_allocations;
    void* const block = failure.Strikes() ? nullptr : allocate();
    if (block) {
        const std::lock_guard guard(m_lock);
        m_blocks.insert(block);
    }
    return block;
}

void HeapWatch::Forget(void* block) {
    const std::lock_guard guard(m_lock);
    m_blocks.erase(block);
}

HeapWatch::HeapWatch(HMODULE module) {
    const auto take = [this](auto original, auto... args) { return Take([&] { return original(args...); }); };
    m_imports.push_back(SIM_REPLACE(module, HeapAlloc, take));
    m_imports.push_back(SIM_REPLACE(module, malloc, take));
    m_imports.push_back(SIM_REPLACE(module, free, [this](auto original, void* block) {
        Forget(block);
        original(block);
    }));

    const auto heapFree = [this](auto original, HANDLE heap, DWORD flags, void* block) {
        Forget(block);
        return original(heap, flags, block);
    };
    m_imports.push_back(SIM_REPLACE(module, HeapFree, heapFree));
    // The host frees the buffers of strings and vectors that the DLL has filled for it.
    m_imports.push_back(SIM_REPLACE(ThisProgram(), HeapFree, [heapFree](auto... args) { return heapFree(args...); }));
}

size_t HeapWatch::LiveBlocks() const {
    const std::lock_guard guard(m_lock);
    return m_blocks.size();
}

} // namespace sim
