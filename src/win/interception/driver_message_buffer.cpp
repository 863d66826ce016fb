#include "interception/driver_message_buffer.h"

#include <oxa/rtl/allocator.h>

#include <cstring>

namespace zorv {
namespace {

void* Checked(void* memory) {
    if (!memory)
        throw oxa::BadAllocation();
    return memory;
}

} // namespace

void DriverMessageBuffer::Assign(void* block, void* largeBuffer, uint32_t size) noexcept {
    if (void* const old = std::exchange(m_block, block))
        m_allocator->FreeMessageBuffer(old);
    if (void* const old = std::exchange(m_largeBuffer, largeBuffer))
        m_allocator->Free(old);
    m_size = size;
}

void* DriverMessageBuffer::TakeBlock() {
    void* const block = std::exchange(m_block, nullptr);
    Assign(nullptr, nullptr, 0);
    return block ? block : Checked(m_allocator->AllocMessageBuffer());
}

void DriverMessageBuffer::Reserve(uint32_t size) {
    if (const uint32_t blockSize = m_allocator->GetMessageBufferSize(); size <= blockSize)
        Assign(TakeBlock(), nullptr, blockSize);
    else if (!m_largeBuffer || m_size < size)
        Assign(nullptr, Checked(m_allocator->Alloc(size)), size);
    std::memset(Start(), 0, size);
}

} // namespace zorv
