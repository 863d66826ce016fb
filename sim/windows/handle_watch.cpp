#include "sim/windows/handle_watch.h"

#include <tuple>

namespace sim {

// A lambda for each function, because two functions of one type would share a replacement.
#define WATCH_RESULT(function)                                                                                         \
    m_imports.push_back(                                                                                               \
        SIM_REPLACE(module, function, [this](auto original, auto... args) { return Note(original(args...)); }))

#define WATCH_LAST_ARGUMENT(function)                                                                                  \
    m_imports.push_back(SIM_REPLACE(module, function, [this](auto original, auto... args) {                            \
        const BOOL opened = original(args...);                                                                         \
        if (opened)                                                                                                    \
            Note(*std::get<sizeof...(args) - 1>(std::tuple(args...)));                                                 \
        return opened;                                                                                                 \
    }))

HandleWatch::HandleWatch(HMODULE module) {
    WATCH_RESULT(CreateEventW);
    WATCH_RESULT(CreateSemaphoreW);
    WATCH_RESULT(CreateIoCompletionPort);
    WATCH_RESULT(CreateFileW);
    WATCH_RESULT(OpenEventW);
    WATCH_RESULT(OpenMutexW);
    WATCH_RESULT(OpenProcess);
    WATCH_LAST_ARGUMENT(OpenProcessToken);
    WATCH_LAST_ARGUMENT(OpenThreadToken);

    m_imports.push_back(SIM_REPLACE(module, CloseHandle, [this](auto original, HANDLE handle) {
        std::unique_lock guard(m_lock);
        m_handles.erase(handle);
        guard.unlock();
        return original(handle);
    }));
}

size_t HandleWatch::OpenHandles() const {
    const std::lock_guard guard(m_lock);
    return m_handles.size();
}

HANDLE HandleWatch::Note(HANDLE handle) {
    const DWORD error = GetLastError();
    if (handle && handle != INVALID_HANDLE_VALUE) {
        const std::lock_guard guard(m_lock);
        m_handles.insert(handle);
    }
    SetLastError(error);
    return handle;
}

} // namespace sim
