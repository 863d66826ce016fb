#include <oxa/system/waitable.h>

namespace oxa {

ResultCode CreateManualEvent(KernelHandle& event) noexcept {
    event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return event ? result::Ok : Win32FailureToResult(GetLastError());
}

ResultCode SignalEvent(HANDLE event) noexcept {
    return SetEvent(event) ? result::Ok : Win32FailureToResult(GetLastError());
}

ResultCode ReleaseSemaphoreBy(HANDLE semaphore, int32_t count) noexcept {
    return ReleaseSemaphore(semaphore, count, nullptr) ? result::Ok : Win32FailureToResult(GetLastError());
}

ResultCode WaitInfinite(HANDLE object) noexcept {
    switch (WaitForSingleObject(object, INFINITE)) {
    case WAIT_OBJECT_0:
        return result::Ok;
    case WAIT_ABANDONED:
        return result::WaitAbandoned;
    default:
        return Win32FailureToResult(GetLastError());
    }
}

} // namespace oxa
