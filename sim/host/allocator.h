#pragma once

#include "sim/countdown.h"
#include "sim/host/host_object.h"

#include <oxa/rtl/host_services.h>

#include <mutex>
#include <unordered_map>

namespace sim {

/// Counts its blocks and ends each at a guard page. Freeing a block that is not its own ends the program.
class Allocator : public ScopedObject<oxa::IAllocator> {
public:
    void* OXA_CALL Alloc(uint32_t size) override;
    void OXA_CALL Reserved() override;
    void OXA_CALL Free(void* block) override;

    /// For measurements, and for more blocks than the address space has guard pages for.
    void UsePlainHeap() { m_guarded = false; }

    size_t LiveBlocks() const;
    /// What the live blocks were asked for.
    size_t LiveBytes() const;
    uint32_t Allocations() const { return m_allocations; }

    Countdown failure;

private:
    struct Block {
        bool guarded;
        size_t size;
    };

    mutable std::mutex m_lock;
    std::unordered_map<void*, Block> m_blocks;
    size_t m_liveBytes = 0;
    std::atomic<bool> m_guarded = true;
    std::atomic<uint32_t> m_allocations = 0;
};

} // namespace sim
