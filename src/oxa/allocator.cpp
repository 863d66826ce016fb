#include <oxa/rtl/allocator.h>

#include <windows.h>

namespace oxa {

void* HeapAllocOn(void* heap, uint32_t size) noexcept {
    return HeapAlloc(heap, 0, size);
}

ResultCode HeapFreeOn(void* heap, void* block) noexcept {
    return HeapFree(heap, 0, block) ? result::Ok : result::Unspecified;
}

void* ProcessHeapAlloc(uint32_t size) noexcept {
    return HeapAllocOn(GetProcessHeap(), size);
}

ResultCode ProcessHeapFreeChecked(void* block) noexcept {
    return HeapFreeOn(GetProcessHeap(), block);
}

bool ProcessHeapFree(void* block) noexcept {
    return !block || Succeeded(ProcessHeapFreeChecked(block));
}

} // namespace oxa
