#pragma once

#include <oxa/rtl/host_services.h>
#include <oxa/rtl/objptr.h>

#include <new>

namespace oxa {

/// Returns null when there is no memory.
void* HeapAllocOn(void* heap, uint32_t size) noexcept;
ResultCode HeapFreeOn(void* heap, void* block) noexcept;
void* ProcessHeapAlloc(uint32_t size) noexcept;
ResultCode ProcessHeapFreeChecked(void* block) noexcept;

/// A null block is ignored. Returns whether the heap took the block.
bool ProcessHeapFree(void* block) noexcept;

struct BadAllocation : std::bad_alloc {
    const char* what() const noexcept override { return "bad allocation"; }
};

/// The memory of a container: a host's allocator or, without one, the process heap. Either is the same on both sides
/// of an interface, so a module may grow or free a container that its host made.
template <class T>
class Allocator {
public:
    static constexpr uint32_t MaxCount = UINT32_MAX / sizeof(T);

    Allocator(IAllocator* source = nullptr) noexcept : m_source(source) {}

    IAllocator* get() const noexcept { return m_source.get(); }

    /// The caller keeps `count` within `MaxCount`.
    T* allocate(uint32_t count) const {
        const uint32_t size = count * sizeof(T);
        void* block = m_source ? m_source->Alloc(size) : ProcessHeapAlloc(size);
        if (!block)
            throw BadAllocation();
        return static_cast<T*>(block);
    }

    void deallocate(T* block) const noexcept {
        if (!m_source)
            ProcessHeapFree(block);
        else if (block)
            m_source->Free(block);
    }

private:
    objptr_t<IAllocator> m_source;
};

} // namespace oxa
