#pragma once

// What the library knows of the tokens that the driver gives threads as an event's originator. A thread holds an
// event's token only as long as it still has the very token that it was given, or one that it was given before and has
// got back: a thread that has been reverted in any other way, or has ended, holds nothing.

#include "utils/thread_scopes.h"

#include <oxa/system/critical_section.h>
#include <oxa/system/handle.h>

#include <boost/container/small_vector.hpp>

namespace zorv {

/// The threads that hold one event's token. Any thread that has been given the token joins them, whoever else holds
/// it, and each gives back only its own. Any thread may use it.
class TokenHolders {
public:
    /// After the driver has given the calling thread the token. `held`: the thread held the token until then, and a
    /// scope may give it that one back, which it then holds too. False when it cannot be recorded: the thread has then
    /// been reverted.
    bool AddCaller(bool held = false) noexcept;
    bool HeldByCaller() const noexcept;
    bool HeldByOther() const noexcept;
    /// Ends the calling thread's impersonation if it holds the token, and else changes nothing. False when Windows
    /// refuses; the last error tells why.
    bool RevertCaller() noexcept;
    void Clear() noexcept;

private:
    struct Holder {
        DWORD threadId;
        uint64_t tokenId;
        bool Holds() const noexcept;
    };

    mutable oxa::CriticalSection m_lock;
    // Room for the usual few without an allocation.
    boost::container::small_vector<Holder, 4> m_holders;
};

/// The calling thread's token right before the driver may give it an event's: the thread goes back to it when the new
/// one cannot be recorded. None, also when it cannot be opened.
class [[nodiscard]] PriorToken {
public:
    PriorToken() noexcept;
    /// False when Windows refuses; the thread has then been reverted.
    bool Restore() const noexcept;

private:
    oxa::KernelHandle m_token;
};

/// For the length of a call into a client's handler: when the handler takes a token through an event, the thread gets
/// the token back that it had before, or none, so that the next handler, which may be another application's, does not
/// run as somebody else.
class [[nodiscard]] HandlerTokenScope : public ThreadScopes<HandlerTokenScope>::Link {
public:
    /// Events call this on the calling thread right before the driver may give it a token.
    static void BeforeTokenChange() noexcept;

    /// False when Windows refuses; the thread is then without a token if it can be.
    bool Restore() noexcept;

private:
    bool m_changed = false;
    oxa::KernelHandle m_before;
};

} // namespace zorv
