#pragma once

#include "sim/countdown.h"
#include "sim/host/host_object.h"

#include <oxa/system/thread_manager.h>

namespace sim {

/// Starts real threads. A provider that is released before it was waited for, or that is waited for by one of its own
/// threads, ends the program.
class ThreadManager : public ScopedObject<oxa::IThreadManager> {
public:
    ResultCode OXA_CALL CreateThreadProvider(uint32_t threadCount, uint32_t flags,
                                             oxa::IThreadProvider** provider) override;

    /// Threads that were acquired and whose `Run` has not returned.
    uint32_t RunningThreads() const { return m_runningThreads; }

    /// Fails one `CreateThreadProvider` or `AcquireThread` with `result::InsufficientResources`.
    Countdown failure;

private:
    class Provider;

    std::atomic<uint32_t> m_runningThreads = 0;
};

} // namespace sim
