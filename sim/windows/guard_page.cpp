#include "sim/windows/guard_page.h"

#include <windows.h>

#include <algorithm>

namespace sim {
namespace {

constexpr size_t PageSize = 4096;
constexpr size_t LargestBlock = 1u << 30;
constexpr uint8_t Unwritten = 0xcd;

} // namespace

// No rounding: the size of a type is a multiple of its alignment, so a block that ends at a page is aligned.
void* AllocateGuarded(size_t size) {
    if (size > LargestBlock)
        return nullptr;
    const size_t usable = (size + PageSize - 1) / PageSize * PageSize;
    auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, usable + PageSize, MEM_RESERVE, PAGE_NOACCESS));
    if (!pages || (usable != 0 && !VirtualAlloc(pages, usable, MEM_COMMIT, PAGE_READWRITE)))
        return nullptr;
    uint8_t* const block = pages + usable - size;
    std::fill_n(block, size, Unwritten);
    return block;
}

void FreeGuarded(void* block) {
    VirtualFree(static_cast<uint8_t*>(block) - reinterpret_cast<uintptr_t>(block) % PageSize, 0, MEM_RELEASE);
}

GuardedBytes::GuardedBytes(ByteView bytes)
    : m_bytes(static_cast<uint8_t*>(AllocateGuarded(bytes.size())), bytes.size()) {
    std::ranges::copy(bytes, m_bytes.begin());
}

} // namespace sim
