#pragma once

// What the library knows of the tokens that the driver gives threads as an event's originator. A thread holds an
// event's token only as long as it still has the very token that it was given, or one that it was given before and has
// got back: a thread that has been reverted in any other way, or has ended, holds nothing.

#include "utils/thread_scopes.h"

#include <zorv/result.h>

#include <oxa/system/critical_section.h>
#include <oxa/system/handle.h>

#include <boost/container/small_vector.hpp>

namespace zorv {

/// The threads that hold one event's token, on either road. Any thread that has been given the token joins them,
/// whoever else holds it, and each gives back only its own. A thread's record of a token lasts as long as the thread
/// may have that token, also after a newer one: a scope may give it the earlier one back. Any thread may use it.
class TokenHolders {
public:
    bool HeldByCaller() const noexcept;
    bool HeldByOther() const noexcept;
    /// For `IsImpersonating`: whether the calling thread holds the token, and `result::Unspecified` while its calls
    /// that were to run as the originator run without it.
    ResultCode AnswerCaller(bool& impersonating) const noexcept;
    /// Ends the calling thread's impersonation if it holds the token, and else changes nothing. False when Windows
    /// refuses; the last error tells why.
    bool RevertCaller() noexcept;

    /// The calling thread's calls were to run as the originator and run without the token, until the matching
    /// `EndMissedByCaller`. False when there is no memory to note it.
    bool NoteMissedByCaller() noexcept;
    void EndMissedByCaller() noexcept;

    void Clear() noexcept;

private:
    friend class TokenGrant;

    struct Holder {
        DWORD threadId;
        uint64_t tokenId;
        bool Holds() const noexcept;
    };

    /// Before the driver may give the calling thread a token: what nothing can give it back any more goes.
    void ForgetFormerTokensOfCaller() noexcept;
    /// After the driver has given the calling thread the token. False when it cannot be recorded.
    bool AddCaller() noexcept;

    mutable oxa::CriticalSection m_lock;
    // Room for the usual few without an allocation.
    boost::container::small_vector<Holder, 4> m_holders;
    /// Once for each note that has not ended.
    boost::container::small_vector<DWORD, 2> m_missedBy;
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

/// Around one request that may have the driver give the calling thread an event's token, on either road. The one way
/// in which a thread joins `TokenHolders`.
class [[nodiscard]] TokenGrant {
public:
    enum class Outcome {
        Recorded,
        Restored, ///< not recorded: the thread is back as it was
        Reverted, ///< not recorded, and Windows has refused to give the thread back its token: it has none
    };

    /// Right before the request.
    explicit TokenGrant(TokenHolders& holders) noexcept;
    /// After the driver has given the token.
    Outcome Record() noexcept;

private:
    TokenHolders& m_holders;
    PriorToken m_before;
};

/// The end of the level-300 record of a token that cannot be recorded, after the name of the request.
const char* UnrecordedTokenText(TokenGrant::Outcome outcome) noexcept;

/// Marks the calling thread, for a scope, as one that impersonates nobody between the calls of handlers: there the
/// outermost `HandlerTokenScope` reverts the thread after each call, whatever token the handler has left it, its own
/// too. A scope inside a handler's call (a walk that the handler resumes) gives the handler back what it had.
class [[nodiscard]] TokenlessThreadMark : public ThreadScopes<TokenlessThreadMark>::Link {};

/// For the length of a call into a client's handler: when the handler takes a token through an event, the thread gets
/// the token back that it had before, or none, so that the next handler, which may be another application's, does not
/// run as somebody else. A token that the handler takes by itself stays, but on a `TokenlessThreadMark`'s thread.
class [[nodiscard]] HandlerTokenScope : public ThreadScopes<HandlerTokenScope>::Link {
public:
    /// Events call this on the calling thread right before the driver may give it a token.
    static void BeforeTokenChange() noexcept;
    /// Whether a scope may give the calling thread a token back.
    static bool OnCurrentThread() noexcept { return ThreadScopes<HandlerTokenScope>::OfCurrentThread() != nullptr; }

    HandlerTokenScope() noexcept : m_reverts(IsOutermostOnTokenlessThread()) {}

    /// False when Windows refuses; the thread is then without a token if it can be.
    bool Restore() noexcept;

private:
    /// Asked once the scope is on the thread's list.
    static bool IsOutermostOnTokenlessThread() noexcept;

    const bool m_reverts;
    bool m_changed = false;
    oxa::KernelHandle m_before;
};

} // namespace zorv
