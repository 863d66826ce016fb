#pragma once

#include "utils/client_thread_mark.h"

#include <atomic>

namespace zorv {

/// The thread of an object's own on which it calls its clients: a reader, a listener. A last release of the object on
/// that thread cannot wait for it, so the destruction goes to another thread (`DestroysElsewhere`); but the calls end
/// before the release returns (`End`), so that no client is called after it, not even by the rest of the pass that the
/// release was made in, nor by what the driver had queued.
class ClientCaller {
public:
    /// Marks the calling thread, for a scope, as this caller.
    class [[nodiscard]] Scope {
    public:
        explicit Scope(const ClientCaller& caller) noexcept : m_mark(&caller) {}

    private:
        const ThreadMark<ClientCaller> m_mark;
        const ClientThreadMark m_callsClients;
    };

    bool IsCurrentThread() const noexcept { return ThreadMark<ClientCaller>::IsOnCurrentThread(this); }
    /// The caller whose thread the calling thread is, the innermost if it is marked more than once; or null.
    static const ClientCaller* OfCurrentThread() noexcept {
        return static_cast<const ClientCaller*>(ThreadMark<ClientCaller>::InnermostOwner());
    }

    /// Makes the call unless the calls have ended. False when it was not made.
    template <class Call>
    bool Make(const Call& call) const {
        if (m_ended)
            return false;
        call();
        return true;
    }

    /// After it has returned, `Make` calls nothing; for good, since the object is going.
    void End() noexcept { m_ended = true; }
    bool HasEnded() const noexcept { return m_ended; }

private:
    std::atomic<bool> m_ended = false;
};

} // namespace zorv
