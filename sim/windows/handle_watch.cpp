#include "sim/windows/handle_watch.h"

#include <process.h>
#include <setupapi.h>
#include <winternl.h>

#include <tuple>

namespace sim {

// A lambda for each function, because two functions of one type would share a replacement.
#define WATCH_RESULT(function, handles)                                                                                \
    m_imports.push_back(SIM_REPLACE(module, function,                                                                  \
                                    [this](auto original, auto... args) { return Note(handles, original(args...)); }))

#define WATCH_CLOSE(function, handles)                                                                                 \
    m_imports.push_back(SIM_REPLACE(module, function, [this](auto original, auto handle) {                             \
        Forget(handles, handle);                                                                                       \
        return original(handle);                                                                                       \
    }))

#define WATCH_LAST_ARGUMENT(function)                                                                                  \
    m_imports.push_back(SIM_REPLACE(module, function, [this](auto original, auto... args) {                            \
        const BOOL opened = original(args...);                                                                         \
        if (opened)                                                                                                    \
            Note(m_handles, *std::get<sizeof...(args) - 1>(std::tuple(args...)));                                      \
        return opened;                                                                                                 \
    }))

// `N` is the place of the out argument that receives the key.
#define WATCH_KEY(function, N)                                                                                         \
    m_imports.push_back(SIM_REPLACE(module, function, [this](auto original, auto... args) {                            \
        const LSTATUS status = original(args...);                                                                      \
        if (status == ERROR_SUCCESS)                                                                                   \
            Note(m_keys, *std::get<N>(std::tuple(args...)));                                                           \
        return status;                                                                                                 \
    }))

HandleWatch::HandleWatch(HMODULE module) {
    WATCH_RESULT(CreateEventW, m_handles);
    WATCH_RESULT(CreateSemaphoreW, m_handles);
    WATCH_RESULT(CreateIoCompletionPort, m_handles);
    WATCH_RESULT(CreateFileW, m_handles);
    WATCH_RESULT(OpenEventW, m_handles);
    WATCH_RESULT(OpenMutexW, m_handles);
    WATCH_RESULT(OpenProcess, m_handles);
    WATCH_RESULT(OpenThread, m_handles);
    m_imports.push_back(SIM_REPLACE(module, _beginthreadex, [this](auto original, auto... args) {
        return reinterpret_cast<uintptr_t>(Note(m_handles, reinterpret_cast<HANDLE>(original(args...))));
    }));
    WATCH_LAST_ARGUMENT(OpenProcessToken);
    WATCH_LAST_ARGUMENT(OpenThreadToken);
    m_imports.push_back(SIM_REPLACE(module, NtCreateFile, [this](auto original, HANDLE* file, auto... rest) {
        const NTSTATUS status = original(file, rest...);
        if (NT_SUCCESS(status))
            Note(m_handles, *file);
        return status;
    }));
    WATCH_KEY(RegOpenKeyW, 2);
    WATCH_KEY(RegOpenKeyExW, 4);
    WATCH_KEY(RegCreateKeyExW, 7);
    WATCH_RESULT(FindFirstVolumeW, m_volumeSearches);
    WATCH_RESULT(SetupDiGetClassDevsW, m_deviceSets);
    WATCH_RESULT(OpenSCManagerW, m_services);
    WATCH_RESULT(OpenServiceW, m_services);

    WATCH_CLOSE(CloseHandle, m_handles);
    WATCH_CLOSE(RegCloseKey, m_keys);
    WATCH_CLOSE(FindVolumeClose, m_volumeSearches);
    WATCH_CLOSE(SetupDiDestroyDeviceInfoList, m_deviceSets);
    WATCH_CLOSE(CloseServiceHandle, m_services);
}

size_t HandleWatch::OpenHandles() const {
    const std::lock_guard guard(m_lock);
    return m_handles.size() + m_keys.size() + m_volumeSearches.size() + m_deviceSets.size() + m_services.size();
}

template <class Handle>
Handle HandleWatch::Note(std::set<Handle>& handles, Handle handle) {
    const DWORD error = GetLastError();
    if (handle && reinterpret_cast<HANDLE>(handle) != INVALID_HANDLE_VALUE) {
        const std::lock_guard guard(m_lock);
        handles.insert(handle);
    }
    SetLastError(error);
    return handle;
}

template <class Handle>
void HandleWatch::Forget(std::set<Handle>& handles, Handle handle) {
    // Before the handle is closed, which lets the system hand out its value again.
    const std::lock_guard guard(m_lock);
    handles.erase(handle);
}

} // namespace sim
