#pragma once

#include <windows.h>

namespace zorv {

/// For the length of a task that runs on a thread of the host's: the thread goes back at the priority and with the
/// last error that it came with, whatever the task has done to them.
class HostThreadScope {
public:
    HostThreadScope() noexcept : m_priority(GetThreadPriority(GetCurrentThread())), m_lastError(GetLastError()) {}
    HostThreadScope(const HostThreadScope&) = delete;
    HostThreadScope& operator=(const HostThreadScope&) = delete;
    ~HostThreadScope() {
        SetThreadPriority(GetCurrentThread(), m_priority);
        SetLastError(m_lastError);
    }

private:
    const int m_priority;
    const DWORD m_lastError;
};

} // namespace zorv
