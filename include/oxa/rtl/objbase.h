#pragma once

// The life of a module's objects: construction, counting and destruction.

#include <oxa/rtl/exception_mapping.h>
#include <oxa/rtl/implements.h>

#include <atomic>

namespace oxa {

/// The number of live objects of this module.
extern std::atomic<uint32_t> ModuleLockCount;

/// Both throw `RuntimeError` when the host lacks the service.
objptr_t<IAllocator> GetAllocator(IServiceLocator* locator);
objptr_t<ITracer> GetTracer(IServiceLocator* locator);

/// The base of every object: keeps the host's locator, allocator and tracer.
class StoreServiceStrategy {
public:
    explicit StoreServiceStrategy(IServiceLocator* locator)
        : m_locator(locator), m_allocator(GetAllocator(locator)), m_tracer(GetTracer(locator)) {}

    IServiceLocator* Locator() const noexcept { return m_locator.get(); }
    IAllocator* HostAllocator() const noexcept { return m_allocator.get(); }
    ITracer* Tracer() const noexcept { return m_tracer.get(); }

private:
    objptr_t<IServiceLocator> m_locator;
    objptr_t<IAllocator> m_allocator;
    objptr_t<ITracer> m_tracer;
};

namespace detail {

/// Runs `destroy(object)` on a thread that nobody joins (`RunDetachedEventually`).
void DestroyElsewhere(void (*destroy)(void*), void* object) noexcept;

} // namespace detail

/// Completes a class that derives from `Implements` and `StoreServiceStrategy` with its count.
///
/// The class cannot count references to itself in its constructor or destructor. For such work it may have
/// `ResultCode FinalConstruct()` and `void FinalRelease()`; neither lets an exception out, and the second runs also
/// when the first has failed.
///
/// A class whose destruction waits for a thread on which it calls its clients may have `bool DestroysElsewhere() const
/// noexcept`, true on a thread that must not wait for it (such a thread, or one that it may wait for), and then has
/// `void EndClientCalls() noexcept`. A last release there ends the
/// calls, so that no client is called once it has returned, and leaves the destruction to a thread of its own, which
/// waits for the client's call to return like any other thread would.
template <class T>
class Object final : public T {
public:
    template <class... Args>
    explicit Object(IServiceLocator* locator, Args&&... args) : T(locator, std::forward<Args>(args)...) {}

    uint32_t OXA_CALL AddRef() override { return ++m_references; }

    uint32_t OXA_CALL Release() override {
        const uint32_t references = --m_references;
        if (references != 0)
            return references;
        if constexpr (requires { this->DestroysElsewhere(); }) {
            if (this->DestroysElsewhere()) {
                this->EndClientCalls();
                detail::DestroyElsewhere([](void* object) { static_cast<Object*>(object)->Destroy(); }, this);
                return references;
            }
        }
        Destroy();
        return references;
    }

private:
    void Destroy() noexcept {
        const objptr_t<IAllocator> allocator = this->HostAllocator();
        if constexpr (requires { this->FinalRelease(); }) {
            // A reference that comes and goes in there must not destroy the object a second time.
            m_references = 1;
            this->FinalRelease();
        }
        this->~Object();
        --ModuleLockCount;
        allocator->Free(this);
    }

    std::atomic<uint32_t> m_references = 1;
};

namespace detail {

/// An object's block and its place in `ModuleLockCount`, both given back unless the constructor succeeds.
class ObjectBlock {
public:
    ObjectBlock(IAllocator& allocator, uint32_t size);
    ObjectBlock(const ObjectBlock&) = delete;
    ObjectBlock& operator=(const ObjectBlock&) = delete;
    ~ObjectBlock();

    void* Address() const noexcept { return m_block; }
    void Keep() noexcept { m_block = nullptr; }

private:
    IAllocator& m_allocator;
    void* m_block;
};

ResultCode MapConstructionException(IServiceLocator* locator) noexcept;
void TraceFailedFinalConstruct(IServiceLocator* locator, ResultCode code) noexcept;

template <class T>
ResultCode RunFinalConstruct(IServiceLocator* locator, objptr_t<T>& object) noexcept {
    if constexpr (requires { object->FinalConstruct(); }) {
        const ResultCode code = object->FinalConstruct();
        if (Failed(code)) {
            TraceFailedFinalConstruct(locator, code);
            object.reset();
        }
        return code;
    } else {
        return result::Ok;
    }
}

} // namespace detail

/// Makes a `T(locator, args...)` in the host's memory. A failure leaves `object` empty.
template <class T, class... Args>
ResultCode Construct(IServiceLocator* locator, objptr_t<T>& object, Args&&... args) noexcept {
    object.reset();
    try {
        objptr_t<IAllocator> allocator;
        const ResultCode code = locator->GetService(IAllocator::Id, 0, allocator.put_void());
        if (Failed(code))
            return code;

        detail::ObjectBlock block(*allocator, sizeof(Object<T>));
        object = objptr_t<T>::adopt(new (block.Address()) Object<T>(locator, std::forward<Args>(args)...));
        block.Keep();
        return code;
    } catch (...) {
        return detail::MapConstructionException(locator);
    }
}

/// `Construct`, and then `FinalConstruct` where the class has one.
template <class T, class... Args>
ResultCode CreateWithFinalConstruct(IServiceLocator* locator, objptr_t<T>& object, Args&&... args) noexcept {
    const ResultCode code = Construct(locator, object, std::forward<Args>(args)...);
    return Failed(code) ? code : detail::RunFinalConstruct(locator, object);
}

/// As `CreateWithFinalConstruct`, but a failure is thrown as a `SystemException` with its code.
template <class T, class... Args>
objptr_t<T> CreateObject(IServiceLocator* locator, Args&&... args) {
    objptr_t<T> object;
    if (const ResultCode code = Construct(locator, object, std::forward<Args>(args)...); Failed(code))
        throw SystemException(code, L"Can't create instance");
    if (const ResultCode code = detail::RunFinalConstruct(locator, object); Failed(code))
        throw SystemException(code, L"FinalConstruct returns error");
    return object;
}

} // namespace oxa
