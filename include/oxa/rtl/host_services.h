#pragma once

// What every object of a module needs of its host. All of it is called from any thread.

#include <oxa/rtl/object.h>

namespace oxa {

/// The host's directory of services. Every object keeps the locator that it was created with.
struct IServiceLocator : IObject {
    /// `classId` 0 asks for the default provider. A failure leaves `service` null.
    virtual ResultCode OXA_CALL GetService(InterfaceId id, ClassId classId, void** service) = 0;
};

/// The memory of objects, and of the containers that are bound to it.
struct IAllocator : IObject {
    static constexpr InterfaceId Id = 0x9cca5603;
    /// Returns null when there is no memory.
    virtual void* OXA_CALL Alloc(uint32_t size) = 0;
    /// The host's own slot; a module never calls it.
    virtual void OXA_CALL Reserved() = 0;
    virtual void OXA_CALL Free(void* block) = 0;
};

enum class TraceLevel : uint32_t {
    Error = 300,    ///< failed operations
    Warning = 600,  ///< notices, and failures that were worked around
    Detail = 700,   ///< steps of a component's life
    Event = 800,    ///< every event and verdict
    Enlarge = 1000, ///< no level: asks for more room in an open record
};

/// Lends the buffer of a trace record and takes the finished record back.
struct ITracer : IObject {
    static constexpr InterfaceId Id = 0x6ef3329b;
    /// 0 gives a buffer of at least `size` bytes; anything else means that the level is off. With
    /// `TraceLevel::Enlarge`, `*buffer` is the open record, which may move and keeps its text.
    virtual ResultCode OXA_CALL GetBuffer(TraceLevel level, char** buffer, uint32_t size) = 0;
    /// The text has no terminator.
    virtual ResultCode OXA_CALL CommitBuffer(char* buffer, uint32_t length) = 0;
};

/// Names a service without keeping it alive.
struct IWeakReference : IObject {
    /// Gives the interface that the reference was made for, or fails when the service is gone.
    virtual ResultCode OXA_CALL Lock(void** service) = 0;
};

struct IObjectProvider : IObject {
    static constexpr InterfaceId Id = 0xdf0f861f;
    /// `classId` and `flags` are always 0.
    virtual ResultCode OXA_CALL GetWeakReference(InterfaceId id, ClassId classId, IWeakReference** reference,
                                                 uint32_t flags) = 0;
};

} // namespace oxa
