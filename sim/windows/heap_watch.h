#pragma once

#include "sim/countdown.h"
#include "sim/windows/import_replacement.h"

#include <mutex>
#include <unordered_map>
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
    uint32_t Allocations() const { return m_allocations; }

    Countdown failure;

private:
    template <class Allocate>
    void* Take(size_t size, Allocate allocate);
    /// True when the block was a guarded one, which is then freed.
    bool Forget(void* block);

    mutable std::mutex m_lock;
    std::unordered_map<void*, bool> m_isGuarded;
    std::atomic<bool> m_guarded = false;
    std::atomic<uint32_t> m_allocations = 0;
    std::vector<ScopedImport> m_imports;
};

} // namespace sim
