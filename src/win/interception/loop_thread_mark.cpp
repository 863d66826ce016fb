#include "interception/loop_thread_mark.h"

#include <oxa/system/spin_lock.h>

namespace zorv {
namespace {

// A list, because thread-local data of a DLL would stay behind on the host's threads when it is unloaded.
constinit oxa::StaticSpinLock marksLock;
constinit LoopThreadMark* firstMark = nullptr;

} // namespace

LoopThreadMark::LoopThreadMark() noexcept {
    const oxa::StaticSpinLock::Guard guard(marksLock);
    m_next = firstMark;
    firstMark = this;
}

LoopThreadMark::~LoopThreadMark() {
    const oxa::StaticSpinLock::Guard guard(marksLock);
    LoopThreadMark** link = &firstMark;
    while (*link != this)
        link = &(*link)->m_next;
    *link = m_next;
}

bool LoopThreadMark::IsOnCurrentThread() noexcept {
    return OfCurrentThread() != nullptr;
}

void LoopThreadMark::NoteToken(bool held) noexcept {
    if (LoopThreadMark* const mark = OfCurrentThread())
        mark->m_holdsToken = held;
}

LoopThreadMark* LoopThreadMark::OfCurrentThread() noexcept {
    const oxa::StaticSpinLock::Guard guard(marksLock);
    LoopThreadMark* mark = firstMark;
    while (mark && mark->m_threadId != GetCurrentThreadId())
        mark = mark->m_next;
    return mark;
}

} // namespace zorv
