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

    /// Events tell the calling thread's mark, if it has one, when the thread gains or loses a token through them.
    static void NoteToken(bool held) noexcept;
    /// For the marked thread.
    bool HoldsToken() const noexcept { return m_holdsToken; }

private:
    static LoopThreadMark* OfCurrentThread() noexcept;

    const DWORD m_threadId = GetCurrentThreadId();
    // These change through the list, also in a mark that its scope has declared const.
    mutable LoopThreadMark* m_next = nullptr;
    mutable bool m_holdsToken = false;
};

} // namespace zorv
