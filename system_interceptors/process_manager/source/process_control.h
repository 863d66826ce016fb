#pragma once

// What the process manager and the process tools both do to a process.

#include "utils/errors.h"

#include <oxa/system/handle.h>

struct QRT_CLIENT_CONTEXT;

namespace zorv::process_control {

/// Traces its failure.
ResultCode IsSystemCritical(oxa::ITracer* tracer, uint32_t pid, bool& critical) noexcept;

/// The two flag requests, for any process but 0.
HRESULT GetFlags(QRT_CLIENT_CONTEXT* context, uint32_t pid, uint32_t& flags) noexcept;
HRESULT UpdateFlags(QRT_CLIENT_CONTEXT* context, uint32_t pid, uint32_t firstMask, uint32_t secondMask) noexcept;

/// Both throw `ZorvppException`.
oxa::KernelHandle OpenForWaiting(uint32_t pid);
ResultCode WaitForEnd(const oxa::KernelHandle& process, uint32_t timeoutMs);

/// Calls `terminate` and waits for the process; a failure of either is thrown, a time-out is returned.
template <class Terminate>
ResultCode TerminateAndWait(uint32_t pid, uint32_t timeoutMs, Terminate terminate) {
    // Opened first: once the process has ended, its id may name another.
    const oxa::KernelHandle process = OpenForWaiting(pid);
    ThrowIfError(terminate());
    return WaitForEnd(process, timeoutMs);
}

} // namespace zorv::process_control
