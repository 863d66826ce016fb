#include <oxa/system/native_thread.h>

#include <oxa/rtl/exception_mapping.h>
#include <oxa/system/waitable.h>

#include <process.h>

namespace oxa {
namespace {

unsigned __stdcall RunTask(void* argument) {
    const std::unique_ptr<ThreadTask> task(static_cast<ThreadTask*>(argument));
    try {
        return (*task)();
    } catch (...) {
        return MapCurrentExceptionQuiet();
    }
}

} // namespace

NativeThread::~NativeThread() {
    if (IsJoinable())
        Join();
}

ResultCode NativeThread::Start(ThreadTask task) noexcept {
    if (IsJoinable())
        return result::InvalidState;
    auto* const threadsTask = new (std::nothrow) ThreadTask(std::move(task));
    if (!threadsTask)
        return result::OutOfMemory;

    m_handle.Reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunTask, threadsTask, 0, &m_id)));
    if (m_handle)
        return result::Ok;

    const ResultCode code = Win32FailureToResult(GetLastError());
    delete threadsTask;
    m_id = 0;
    return code;
}

ResultCode NativeThread::Join() noexcept {
    return WaitInfinite(m_handle.Get());
}

ResultCode NativeThread::Close() noexcept {
    m_id = 0;
    return CloseHandle(m_handle.Detach()) ? result::Ok : Win32FailureToResult(GetLastError());
}

} // namespace oxa
