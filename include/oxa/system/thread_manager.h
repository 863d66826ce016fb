#pragma once

// Threads that the host lends to a module.

#include <oxa/rtl/object.h>

namespace oxa {

/// The work of a thread, or a task of a pool.
struct IRunnable : IObject {
    static constexpr InterfaceId Id = 0xe8305a5d;
    /// Lets no exception out.
    virtual void OXA_CALL Run() = 0;
};

/// A group of threads. It also answers `IWaitable`; wait before releasing it.
struct IThreadProvider : IObject {
    /// Runs `runnable` once, on a thread of its own, and holds a reference to it meanwhile.
    virtual ResultCode OXA_CALL AcquireThread(IRunnable* runnable) = 0;
};

struct IWaitable : IObject {
    static constexpr InterfaceId Id = 0xfe614bf3;
    /// Returns when every thread of the provider has ended.
    virtual ResultCode OXA_CALL Wait() = 0;
};

struct IThreadManager : IObject {
    static constexpr InterfaceId Id = 0x7e948c48;
    /// A provider of up to `threadCount` threads. `flags` is always 0.
    virtual ResultCode OXA_CALL CreateThreadProvider(uint32_t threadCount, uint32_t flags,
                                                     IThreadProvider** provider) = 0;
};

} // namespace oxa
