#pragma once

#include "sim/countdown.h"
#include "sim/windows/import_replacement.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sim {

/// Watches what a DLL takes from the process heap and from the C run time. One watch at a time.
class HeapWatch {
public:
    explicit HeapWatch(HMODULE module);

    /// From now on a block ends at a guard page and is inaccessible once freed. All must be freed before the watch
    /// ends.
    void UseGuardPages() { m_guarded = true; }

    /// Blocks that the DLL has taken since the watch began and that nobody has freed.
    size_t LiveBlocks() const;
    /// What those blocks were asked for.
    size_t LiveBytes() const;
    uint32_t Allocations() const { return m_allocations; }
    /// `HeapFree`s of a block that was taken since the watch began and has been freed already, and that the heap does
    /// not hold as live. They do not reach the heap.
    uint32_t DoubleFrees() const { return m_doubleFrees; }

    Countdown failure;

private:
    template <class Allocate>
    void* Take(size_t size, Allocate allocate);
    enum class Freed { Here, ByTheHeap, Twice };
    /// A guarded block is freed here; a block freed twice from `heap`, which is null for the C run time, is not freed
    /// again.
    Freed Forget(void* block, HANDLE heap);

    struct Block {
        bool guarded;
        size_t size;
    };

    mutable std::mutex m_lock;
    std::unordered_map<void*, Block> m_blocks;
    size_t m_liveBytes = 0;
    /// Until the heap hands them out again.
    std::unordered_set<void*> m_freed;
    std::atomic<uint32_t> m_doubleFrees = 0;
    std::atomic<bool> m_guarded = false;
    std::atomic<uint32_t> m_allocations = 0;
    std::vector<ScopedImport> m_imports;
};

} // namespace sim
