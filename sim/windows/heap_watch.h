#pragma once

#include "sim/countdown.h"
#include "sim/windows/import_replacement.h"

#include <mutex>
#include <unordered_set>
#include <vector>

namespace sim {

/// Watches what a DLL takes from the process heap and from the C run time. One watch at a time.
class HeapWatch {
public:
    explicit HeapWatch(HMODULE module);

    /// Blocks that the DLL has taken since the watch began and that nobody has freed.
    size_t LiveBlocks() const;
    uint32_t Allocations() const { return m_allocations; }

    Countdown failure;

private:
    template <class Allocate>
    void* Take(Allocate allocate);
    void Forget(void* block);

    mutable std::mutex m_lock;
    std::unordered_set<void*> m_blocks;
    std::atomic<uint32_t> m_allocations = 0;
    std::vector<ScopedImport> m_imports;
};

} // namespace sim
