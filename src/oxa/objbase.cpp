/*
 * Provides what creating and destroying objects needs: services from a locator, the memory block
 * for an object, and the mapping and tracing of failed constructions. ModuleLockCount is shared
 * with the detached threads, and goes up for each block and each detached task.
 */
#include <oxa/rtl/objbase.h>

#include <oxa/rtl/objclient.h>
#include <oxa/system/native_thread.h>

namespace oxa {

constinit std::atomic<uint32_t> ModuleLockCount = 0;

objptr_t<IAllocator> GetAllocator(IServiceLocator* locator) {
    objptr_t<IAllocator> allocator;
    if (Failed(GetService(locator, allocator)))
        throw RuntimeError(L"GetAllocator error: can't get interface");
    return allocator;
}

objptr_t<ITracer> GetTracer(IServiceLocator* locator) {
    objptr_t<ITracer> tracer;
    if (Failed(GetService(locator, tracer)))
        throw RuntimeError(L"GetTracer error: can't get interface");
    return tracer;
}

namespace detail {

ObjectBlock::ObjectBlock(IAllocator& allocator, uint32_t size)
    : m_allocator(allocator), m_block(allocator.Alloc(size)) {
    // The count is raised only after this check: a constructor that throws runs no destructor, so
    // nothing would lower it again.
    if (!m_block)
        throw BadAllocation();
    ++ModuleLockCount;
}

ObjectBlock::~ObjectBlock() {
    // With m_block null neither the memory nor the count is touched, so code that clears m_block
    // takes over the duty for both.
    if (m_block) {
        --ModuleLockCount;
        m_allocator.Free(m_block);
    }
}

ResultCode MapConstructionException(IServiceLocator* locator) noexcept {
    const ResultCode code = ExceptionToResult(locator, "Exception during object construction: ");
    // There is no object, whatever code the exception carried.
    return Failed(code) ? code : result::Unexpected;
}

void DestroyElsewhere(void (*destroy)(void*), void* object) noexcept {
    // Destroying the object here would wait for this very thread; leaving it would keep all that it holds.
    RunDetachedEventually([=] {
        destroy(object);
        return 0u;
    });
}

void TraceFailedFinalConstruct(IServiceLocator* locator, ResultCode code) noexcept {
    // GetTracer would throw without a tracer and so end the process from this noexcept function.
    // Here the message is simply not written.
    objptr_t<ITracer> tracer;
    if (Succeeded(GetService(locator, tracer)))
        OXA_TRACE(tracer.get(), TraceLevel::Error) << "Failed to construct object; result = " << std::hex << code;
}

} // namespace detail
} // namespace oxa
