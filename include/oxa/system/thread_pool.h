#pragma once

// A private pool of the host's threads. `IObjectFactoryRegistry` has the factory of `ThreadPoolClassId`.

#include <oxa/system/thread_manager.h>

namespace oxa {

constexpr ClassId ThreadPoolClassId = 0x1b494082;

/// The sizes and times of a pool. What each one means is the host's business.
struct ThreadPoolParameters {
    uint32_t limits[3] = {};
    uint8_t flag = 0;
    uint32_t reserved = 0;
    uint32_t times[3] = {};
};
static_assert(sizeof(ThreadPoolParameters) == 32);

/// Prepares the threads of a pool, which call it side by side. It is not counted and outlives the pool.
struct IThreadPoolCallback {
    /// The answer is handed to the matching `Leave`, on the same thread.
    virtual bool OXA_CALL Enter() = 0;
    virtual void OXA_CALL Leave(bool entered) = 0;
    virtual void OXA_CALL Reserved() = 0;
};

/// The reserved slots are the host's own; a module never calls them.
struct IThreadPool : IObject {
    static constexpr InterfaceId Id = 0x0bad44eb;
    virtual ResultCode OXA_CALL Init(const ThreadPoolParameters& parameters, IThreadPoolCallback* callback) = 0;
    virtual void OXA_CALL Reserved4() = 0;
    virtual void OXA_CALL Reserved5() = 0;
    /// The pool holds a reference to the task until it has run. `flags` is always 0.
    virtual ResultCode OXA_CALL AddTask(IRunnable* task, uint32_t flags) = 0;
    virtual void OXA_CALL Reserved7() = 0;
    virtual void OXA_CALL Reserved8() = 0;
    virtual void OXA_CALL Reserved9() = 0;
    virtual void OXA_CALL Reserved10() = 0;
    /// Returns when every task has ended, those that were added meanwhile too.
    virtual ResultCode OXA_CALL WaitForAll() = 0;
};

} // namespace oxa
