#include "interception/handler_usage_table.h"

namespace zorv {

void HandlerUsageTable::AddRegistration(const void* identity) {
    const oxa::CriticalSection::Guard guard(m_lock);
    HandlerUsage* usage = Find(identity);
    if (!usage)
        usage = &m_entries.emplace_back(HandlerUsage{identity});
    ++usage->registrationCount;
}

void HandlerUsageTable::ReleaseRegistration(const void* identity) noexcept {
    Decrement(identity, &HandlerUsage::registrationCount);
}

uint32_t HandlerUsageTable::Registrations(const void* identity) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    const HandlerUsage* const usage = Find(identity);
    return usage ? usage->registrationCount : 0;
}

bool HandlerUsageTable::TryLockHandler(const void* identity) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    HandlerUsage* const usage = Find(identity);
    if (!usage || usage->registrationCount == 0)
        return false;
    ++usage->useCount;
    return true;
}

void HandlerUsageTable::UnlockHandler(const void* identity) noexcept {
    Decrement(identity, &HandlerUsage::useCount);
}

bool HandlerUsageTable::IsCalledOnCurrentThread(const void* identity) const noexcept {
    return CallsOnCurrentThread(identity) != 0;
}

bool HandlerUsageTable::IsCurrentCallLetGo() noexcept {
    // The call lies further up the thread's stack, and its table with it.
    const HandlerCallMark* const mark = ThreadScopes<HandlerCallMark>::OfCurrentThread();
    return mark && mark->m_table->Registrations(mark->m_identity) == 0;
}

void HandlerUsageTable::WaitUntilIdle(const void* identity) noexcept {
    constexpr DWORD PollIntervalMs = 10;

    const uint32_t ownCalls = CallsOnCurrentThread(identity);
    while (IsDraining(identity, ownCalls))
        Sleep(PollIntervalMs);
}

HandlerUsageTable::HandlerUsage* HandlerUsageTable::Find(const void* identity) noexcept {
    HandlerUsage* const usage = std::ranges::find(m_entries, identity, &HandlerUsage::identity);
    return usage != m_entries.end() ? usage : nullptr;
}

void HandlerUsageTable::Decrement(const void* identity, uint32_t HandlerUsage::*count) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    HandlerUsage* const usage = Find(identity);
    --(usage->*count);
    if (usage->useCount == 0 && usage->registrationCount == 0)
        m_entries.erase(usage, usage + 1);
}

bool HandlerUsageTable::IsDraining(const void* identity, uint32_t ownCalls) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    const HandlerUsage* const usage = Find(identity);
    return usage && usage->registrationCount == 0 && usage->useCount > ownCalls;
}

uint32_t HandlerUsageTable::CallsOnCurrentThread(const void* identity) const noexcept {
    return ThreadScopes<HandlerCallMark>::CountOfCurrentThread(
        [&](const HandlerCallMark& mark) { return mark.m_table == this && mark.m_identity == identity; });
}

} // namespace zorv
