#include "interception/thread_token.h"

#include <algorithm>
#include <optional>

namespace zorv {
namespace {

/// Unique among the tokens of the system.
std::optional<uint64_t> TokenIdOf(HANDLE thread) noexcept {
    oxa::KernelHandle token;
    TOKEN_STATISTICS statistics;
    DWORD size = 0;
    if (!OpenThreadToken(thread, TOKEN_QUERY, TRUE, token.Put()) ||
        !GetTokenInformation(token.Get(), TokenStatistics, &statistics, sizeof statistics, &size))
        return std::nullopt;
    return uint64_t{statistics.TokenId.LowPart} | uint64_t(static_cast<uint32_t>(statistics.TokenId.HighPart)) << 32;
}

bool HasEnded(DWORD threadId) noexcept {
    const oxa::KernelHandle thread(OpenThread(SYNCHRONIZE, FALSE, threadId));
    // A refusal of access is no sign of an end: the caller may be somebody else for the moment.
    if (!thread)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    return WaitForSingleObject(thread.Get(), 0) == WAIT_OBJECT_0;
}

} // namespace

bool TokenHolders::Holder::Holds() const noexcept {
    if (threadId == GetCurrentThreadId())
        return TokenIdOf(GetCurrentThread()) == tokenId;
    const oxa::KernelHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
    return thread && TokenIdOf(thread.Get()) == tokenId;
}

bool TokenHolders::HeldByCaller() const noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    return std::ranges::any_of(
        m_holders, [](const Holder& holder) { return holder.threadId == GetCurrentThreadId() && holder.Holds(); });
}

bool TokenHolders::HeldByOther() const noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    return std::ranges::any_of(
        m_holders, [](const Holder& holder) { return holder.threadId != GetCurrentThreadId() && holder.Holds(); });
}

ResultCode TokenHolders::AnswerCaller(bool& impersonating) const noexcept {
    impersonating = HeldByCaller();
    const oxa::CriticalSection::Guard guard(m_lock);
    // A call that was to run as the originator must not go on as the library's thread unawares.
    if (!impersonating && std::ranges::find(m_missedBy, GetCurrentThreadId()) != m_missedBy.end())
        return result::Unspecified;
    return result::Ok;
}

bool TokenHolders::RevertCaller() noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    // The records of the caller's earlier tokens stay, for a scope that gives it one of them back.
    const auto held = std::ranges::find_if(
        m_holders, [](const Holder& holder) { return holder.threadId == GetCurrentThreadId() && holder.Holds(); });
    if (held == m_holders.end())
        return true;
    if (!::RevertToSelf())
        return false;
    m_holders.erase(held);
    return true;
}

bool TokenHolders::NoteMissedByCaller() noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    try {
        m_missedBy.push_back(GetCurrentThreadId());
        return true;
    } catch (...) {
        return false;
    }
}

void TokenHolders::EndMissedByCaller() noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    if (const auto noted = std::ranges::find(m_missedBy, GetCurrentThreadId()); noted != m_missedBy.end())
        m_missedBy.erase(noted);
}

void TokenHolders::Clear() noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    m_holders.clear();
    m_missedBy.clear();
}

void TokenHolders::ForgetFormerTokensOfCaller() noexcept {
    // Only a scope that has begun before the caller's present token can give it an earlier one back, and a thread
    // without a token has nothing to come back from.
    oxa::KernelHandle token;
    const bool forgetsOwn = !HandlerTokenScope::OnCurrentThread() &&
                            !OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Put()) &&
                            GetLastError() == ERROR_NO_TOKEN;
    const oxa::CriticalSection::Guard guard(m_lock);
    m_holders.erase(std::remove_if(m_holders.begin(), m_holders.end(),
                                   [&](const Holder& holder) {
                                       return holder.threadId == GetCurrentThreadId() ? forgetsOwn
                                                                                      : HasEnded(holder.threadId);
                                   }),
                    m_holders.end());
}

bool TokenHolders::AddCaller() noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    // Every earlier record stays: a scope may give the caller, or another thread, a token that it has had.
    const auto tokenId = TokenIdOf(GetCurrentThread());
    if (!tokenId)
        return false;
    try {
        m_holders.push_back({GetCurrentThreadId(), *tokenId});
        return true;
    } catch (...) {
        // A token that nobody can revert through the event is not kept.
        return false;
    }
}

PriorToken::PriorToken() noexcept {
    OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, m_token.Put());
}

bool PriorToken::Restore() const noexcept {
    if (SetThreadToken(nullptr, m_token.Get()))
        return true;
    const DWORD error = GetLastError();
    ::RevertToSelf();
    SetLastError(error);
    return false;
}

TokenGrant::TokenGrant(TokenHolders& holders) noexcept
    : m_holders(holders), m_before([&] {
          HandlerTokenScope::BeforeTokenChange();
          holders.ForgetFormerTokensOfCaller();
          return PriorToken();
      }()) {}

TokenGrant::Outcome TokenGrant::Record() noexcept {
    if (m_holders.AddCaller())
        return Outcome::Recorded;
    // A token that nobody can revert through the event is not kept: the thread goes on as it was.
    return m_before.Restore() ? Outcome::Restored : Outcome::Reverted;
}

const char* UnrecordedTokenText(TokenGrant::Outcome outcome) noexcept {
    return outcome == TokenGrant::Outcome::Reverted
               ? " has given this thread cannot be recorded as the event's, and the thread has been reverted"
               : " has given this thread cannot be recorded as the event's, and the thread is back as it was";
}

void HandlerTokenScope::BeforeTokenChange() noexcept {
    HandlerTokenScope* const scope = ThreadScopes<HandlerTokenScope>::OfCurrentThread();
    if (!scope || std::exchange(scope->m_changed, true))
        return;
    // None, also when the token cannot be opened: then the thread is reverted rather than left as somebody else.
    OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, scope->m_before.Put());
}

bool HandlerTokenScope::IsOutermostOnTokenlessThread() noexcept {
    return ThreadScopes<TokenlessThreadMark>::OfCurrentThread() != nullptr &&
           ThreadScopes<HandlerTokenScope>::CountOfCurrentThread([](const HandlerTokenScope&) { return true; }) == 1;
}

bool HandlerTokenScope::Restore() noexcept {
    if (m_reverts) {
        m_changed = false;
        return ::RevertToSelf();
    }
    if (!std::exchange(m_changed, false) || SetThreadToken(nullptr, m_before.Get()))
        return true;
    const DWORD error = GetLastError();
    ::RevertToSelf();
    SetLastError(error);
    return false;
}

} // namespace zorv
