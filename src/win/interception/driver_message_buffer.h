#pragma once

#include <oxa/rtl/objptr.h>
#include <zorv/driver_connection.h>

#include <span>

namespace zorv {

/// The memory of one message or reply: a block of the connection's pool, or a large buffer, which then counts.
class DriverMessageBuffer {
public:
    /// `prefix` bytes lie in front of the data.
    DriverMessageBuffer(IMessageBufferAllocator* allocator, uint32_t prefix) noexcept
        : m_allocator(allocator), m_prefix(prefix) {}
    DriverMessageBuffer(const DriverMessageBuffer&) = delete;
    DriverMessageBuffer& operator=(const DriverMessageBuffer&) = delete;
    ~DriverMessageBuffer() { Assign(nullptr, nullptr, 0); }

    /// Frees what is held and takes the arguments over. Sizes count the prefix.
    void Assign(void* block, void* largeBuffer, uint32_t size) noexcept;
    /// Hands out the pool block, or a new one, and is empty afterwards. Throws when there is no memory.
    [[nodiscard]] void* TakeBlock();
    /// At least `size` zeroed bytes, in the memory that is held if that is enough. Throws when there is none.
    void Reserve(uint32_t size);

    uint8_t* Start() const noexcept { return static_cast<uint8_t*>(m_largeBuffer ? m_largeBuffer : m_block); }
    /// Only while something is held.
    std::span<uint8_t> Data() const noexcept { return {Start() + m_prefix, m_size - m_prefix}; }

private:
    const oxa::objptr_t<IMessageBufferAllocator> m_allocator;
    const uint32_t m_prefix;
    void* m_block = nullptr;
    void* m_largeBuffer = nullptr;
    uint32_t m_size = 0;
};

} // namespace zorv
