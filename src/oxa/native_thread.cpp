/*
 * Runs a ThreadTask on a new thread, which is either held by a NativeThread or detached. In both
 * cases the task moves to the heap and belongs to the new thread once _beginthreadex has
 * succeeded; until then the starting function must delete it. An exception that leaves the task is
 * mapped to a code, which becomes the exit code of the thread.
 */
#include <oxa/system/native_thread.h>

#include <oxa/rtl/exception_mapping.h>
#include <oxa/rtl/objbase.h>
#include <oxa/system/waitable.h>

#include <process.h>

#include <algorithm>
#include <new>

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

struct DetachedTask {
    ThreadTask task;
    HMODULE module;
};

unsigned __stdcall RunDetachedTask(void* argument) {
    // A plain pointer is used because FreeLibraryAndExitThread does not return, so destructors of
    // locals in this function would not run.
    auto* const detached = static_cast<DetachedTask*>(argument);
    const HMODULE module = detached->module;
    uint32_t code = 0;
    try {
        code = detached->task();
    } catch (...) {
        code = MapCurrentExceptionQuiet();
    }
    // The task is destroyed while the module is still counted and loaded, since its destructor may
    // be code of this module. The module handle was copied out beforehand for the final call.
    delete detached;
    --ModuleLockCount;
    // The code of this module may be unmapped once the reference is given up, so the thread must not return into it.
    FreeLibraryAndExitThread(module, code);
}

} // namespace

ResultCode RunDetached(ThreadTask task) noexcept {
    auto* const detached = new (std::nothrow) DetachedTask{std::move(task), nullptr};
    if (!detached)
        return result::OutOfMemory;
    // Takes a reference on the module that contains RunDetachedTask. The thread gives it back when
    // it ends, or the failure path below does.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunDetachedTask),
                            &detached->module)) {
        const ResultCode code = Win32FailureToResult(GetLastError());
        delete detached;
        return code;
    }

    // Counted before the thread exists, because the thread may finish and lower the count before
    // _beginthreadex returns.
    ++ModuleLockCount;
    const KernelHandle thread(
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunDetachedTask, detached, 0, nullptr)));
    // From here on the thread owns the detached task and may already have deleted it.
    if (thread)
        return result::Ok;

    const ResultCode code = Win32FailureToResult(GetLastError());
    --ModuleLockCount;
    FreeLibrary(detached->module);
    delete detached;
    return code;
}

namespace detail {

void RetryUntilStarted(ResultCode (*tryStart)(const void* task) noexcept, const void* task) noexcept {
    constexpr DWORD FirstPauseMs = 10;
    constexpr DWORD LongestPauseMs = 1000;

    // The pauses run 10, 20, 40 and so on up to 640, then stay at 1000 ms. There is no limit on
    // the tries.
    for (DWORD pauseMs = FirstPauseMs; Failed(tryStart(task)); pauseMs = std::min(pauseMs * 2, LongestPauseMs))
        Sleep(pauseMs);
}

} // namespace detail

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
    // Gives up the handle without waiting; a thread that is still running carries on.
    m_id = 0;
    return CloseHandle(m_handle.Detach()) ? result::Ok : Win32FailureToResult(GetLastError());
}

} // namespace oxa
