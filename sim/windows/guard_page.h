#pragma once

// Memory that ends where an inaccessible page begins: reading or writing one byte too far crashes at once.

#include "sim/bytes.h"

namespace sim {

/// The block is filled with a pattern. Returns null when there is no memory.
void* AllocateGuarded(size_t size);
/// Afterwards the whole block is inaccessible.
void FreeGuarded(void* block);

/// A copy of some bytes that ends at a guard page.
class GuardedBytes {
public:
    explicit GuardedBytes(ByteView bytes);
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() { FreeGuarded(m_bytes.data()); }

    uint8_t* Data() const { return m_bytes.data(); }
    uint32_t Size() const { return m_bytes.size(); }
    ByteView View() const { return m_bytes; }

private:
    std::span<uint8_t> m_bytes;
};

} // namespace sim
