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

} // namespace

bool TokenHolders::Holder::Holds() const noexcept {
    if (threadId == GetCurrentThreadId())
        return TokenIdOf(GetCurrentThread()) == tokenId;
    const oxa::KernelHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
    return thread && TokenIdOf(thread.Get()) == tokenId;
}

bool TokenHolders::AddCaller(bool held) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    // Only the threads that really hold the token stay, so the list is as long as that.
    const DWORD caller = GetCurrentThreadId();
    m_holders.erase(
        std::remove_if(m_holders.begin(), m_holders.end(),
                       [&](const Holder& holder) { return holder.threadId == caller ? !held : !holder.Holds(); }),
        m_holders.end());
    auto tokenId = TokenIdOf(GetCurrentThread());
    try {
        if (tokenId) {
            m_holders.push_back({caller, *tokenId});
            return true;
        }
    } catch (...) {
        // A token that nobody can revert through the event is not kept.
        tokenId.reset();
    }
    ::RevertToSelf();
    return false;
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

void TokenHolders::Clear() noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    m_holders.clear();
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

void HandlerTokenScope::BeforeTokenChange() noexcept {
    HandlerTokenScope* const scope = ThreadScopes<HandlerTokenScope>::OfCurrentThread();
    if (!scope || std::exchange(scope->m_changed, true))
        return;
    // None, also when the token cannot be opened: then the thread is reverted rather than left as somebody else.
    OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, scope->m_before.Put());
}

bool HandlerTokenScope::Restore() noexcept {
    if (!std::exchange(m_changed, false) || SetThreadToken(nullptr, m_before.Get()))
        return true;
    const DWORD error = GetLastError();
    ::RevertToSelf();
    SetLastError(error);
    return false;
}

} // namespace zorv
