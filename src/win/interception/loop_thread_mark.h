#pragma once

#include <windows.h>

namespace zorv {

/// Marks the calling thread, for a scope, as one that the dispatcher's teardown waits for.
class [[nodiscard]] LoopThreadMark {
public:
    LoopThreadMark() noexcept;
    LoopThreadMark(const LoopThreadMark&) = delete;
    LoopThreadMark& operator=(const LoopThreadMark&) = delete;
    ~LoopThreadMark();

    /// A marked thread must not wait for the teardown.
    static bool IsOnCurrentThread() noexcept;

private:
    const DWORD m_threadId = GetCurrentThreadId();
    LoopThreadMark* m_next = nullptr;
};

} // namespace zorv
