#pragma once

#include <oxa/system/spin_lock.h>

#include <windows.h>

namespace zorv {

/// Objects that live on a thread's stack for a scope, found again by their thread. The innermost comes first.
///
/// A list, because thread-local data of a DLL would stay behind on the host's threads when it is unloaded. `Scope`
/// derives from `ThreadScopes<Scope>::Link`.
template <class Scope>
class ThreadScopes {
public:
    class Link {
    protected:
        Link() noexcept {
            const oxa::StaticSpinLock::Guard guard(lock);
            m_next = first;
            first = this;
        }
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        ~Link() {
            const oxa::StaticSpinLock::Guard guard(lock);
            Link** link = &first;
            while (*link != this)
                link = &(*link)->m_next;
            *link = m_next;
        }

    private:
        friend class ThreadScopes;

        const DWORD m_threadId = GetCurrentThreadId();
        Link* m_next = nullptr;
    };

    /// The calling thread's innermost scope, or null. Only its own thread may use what it finds.
    static Scope* OfCurrentThread() noexcept {
        const oxa::StaticSpinLock::Guard guard(lock);
        Link* link = first;
        while (link && link->m_threadId != GetCurrentThreadId())
            link = link->m_next;
        return static_cast<Scope*>(link);
    }

    /// How many of the calling thread's scopes `match` accepts. It runs under a lock that all threads share.
    template <class Match>
    static uint32_t CountOfCurrentThread(Match match) noexcept {
        const DWORD thread = GetCurrentThreadId();
        const oxa::StaticSpinLock::Guard guard(lock);
        uint32_t count = 0;
        for (const Link* link = first; link; link = link->m_next) {
            if (link->m_threadId == thread && match(static_cast<const Scope&>(*link)))
                ++count;
        }
        return count;
    }

private:
    static constinit inline oxa::StaticSpinLock lock;
    static constinit inline Link* first = nullptr;
};

/// Marks the calling thread, for a scope, as inside something of an owner's: a call that the owner makes, a pass over
/// its list. Unlike a thread-local slot it cannot run out, so a check that asks it cannot miss. `Kind` keeps the marks
/// of one kind apart from those of another.
template <class Kind>
class [[nodiscard]] ThreadMark : public ThreadScopes<ThreadMark<Kind>>::Link {
public:
    explicit ThreadMark(const void* owner) noexcept : m_owner(owner) {}

    /// The calling thread is inside a mark of `owner`'s.
    static bool IsOnCurrentThread(const void* owner) noexcept {
        return ThreadScopes<ThreadMark>::CountOfCurrentThread(
                   [&](const ThreadMark& mark) { return mark.m_owner == owner; }) != 0;
    }
    /// The calling thread is inside a mark of this kind, whoever's it is.
    static bool IsAnyOnCurrentThread() noexcept { return InnermostOwner() != nullptr; }
    /// The owner of the calling thread's innermost mark of this kind, or null.
    static const void* InnermostOwner() noexcept {
        const ThreadMark* const mark = ThreadScopes<ThreadMark>::OfCurrentThread();
        return mark ? mark->m_owner : nullptr;
    }

private:
    const void* const m_owner;
};

} // namespace zorv
