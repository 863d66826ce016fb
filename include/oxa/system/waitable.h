#pragma once

// Events, semaphores and waits that answer with result codes.

#include <oxa/rtl/result.h>
#include <oxa/system/handle.h>

namespace oxa {

/// An unnamed manual-reset event that is not signalled.
ResultCode CreateManualEvent(KernelHandle& event) noexcept;
ResultCode SignalEvent(HANDLE event) noexcept;
ResultCode ReleaseSemaphoreBy(HANDLE semaphore, int32_t count) noexcept;

/// An abandoned mutex gives `result::WaitAbandoned`.
ResultCode WaitInfinite(HANDLE object) noexcept;

} // namespace oxa
