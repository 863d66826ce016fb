#include "interception/handler_usage_table.h"

namespace zorv {

void HandlerUsageTable::AddRegistration(const void* identity, uint32_t appId) {
    const oxa::CriticalSection::Guard guard(m_lock);
    HandlerUsage* usage = Find(identity, appId);
    if (!usage)
        usage = &m_entries.emplace_back(HandlerUsage{identity, appId});
    ++usage->registrationCount;
}

void HandlerUsageTable::ReleaseRegistration(const void* identity, uint32_t appId) noexcept {
    Decrement(identity, appId, &HandlerUsage::registrationCount);
}

uint32_t HandlerUsageTable::Registrations(const void* identity) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    return Sum(identity, &HandlerUsage::registrationCount);
}

bool HandlerUsageTable::TryLockHandler(const void* identity, uint32_t appId) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    HandlerUsage* const usage = Find(identity, appId);
    if (!usage || usage->registrationCount == 0)
        return false;
    ++usage->useCount;
    return true;
}

void HandlerUsageTable::UnlockHandler(const void* identity, uint32_t appId) noexcept {
    Decrement(identity, appId, &HandlerUsage::useCount);
}

bool HandlerUsageTable::IsCalledOnCurrentThread(const void* identity) const noexcept {
    return CallsOnCurrentThread(identity) != 0;
}

bool HandlerUsageTable::IsCurrentCallLetGo() noexcept {
    // The call lies further up the thread's stack, and its table with it.
    const HandlerCallMark* const mark = ThreadScopes<HandlerCallMark>::OfCurrentThread();
    if (!mark)
        return false;
    return mark->m_table->IsLetGo(mark->m_identity, mark->m_appId);
}

bool HandlerUsageTable::IsLetGo(const void* identity, uint32_t appId) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    const HandlerUsage* const usage = Find(identity, appId);
    return !usage || usage->registrationCount == 0;
}

void HandlerUsageTable::WaitUntilIdle(const void* identity) noexcept {
    constexpr DWORD PollIntervalMs = 10;

    const uint32_t ownCalls = CallsOnCurrentThread(identity);
    while (IsDraining(identity, ownCalls))
        Sleep(PollIntervalMs);
}

HandlerUsageTable::HandlerUsage* HandlerUsageTable::Find(const void* identity, uint32_t appId) noexcept {
    HandlerUsage* const usage = std::ranges::find_if(
        m_entries, [&](const HandlerUsage& entry) { return entry.identity == identity && entry.appId == appId; });
    return usage != m_entries.end() ? usage : nullptr;
}

uint32_t HandlerUsageTable::Sum(const void* identity, uint32_t HandlerUsage::*count) const noexcept {
    uint32_t sum = 0;
    for (const HandlerUsage& usage : m_entries) {
        if (usage.identity == identity)
            sum += usage.*count;
    }
    return sum;
}

void HandlerUsageTable::Decrement(const void* identity, uint32_t appId, uint32_t HandlerUsage::*count) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    HandlerUsage* const usage = Find(identity, appId);
    --(usage->*count);
    if (usage->useCount == 0 && usage->registrationCount == 0)
        m_entries.erase(usage, usage + 1);
}

bool HandlerUsageTable::IsDraining(const void* identity, uint32_t ownCalls) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    return Sum(identity, &HandlerUsage::registrationCount) == 0 && Sum(identity, &HandlerUsage::useCount) > ownCalls;
}

uint32_t HandlerUsageTable::CallsOnCurrentThread(const void* identity) const noexcept {
    return ThreadScopes<HandlerCallMark>::CountOfCurrentThread(
        [&](const HandlerCallMark& mark) { return mark.m_table == this && mark.m_identity == identity; });
}

} // namespace zorv
