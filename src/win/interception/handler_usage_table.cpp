#include "interception/handler_usage_table.h"

#include "utils/client_thread_mark.h"

#include <algorithm>
#include <functional>

namespace zorv {

void HandlerUsageTable::AddRegistration(const void* identity, const CompoundFilterId& id) {
    const oxa::CriticalSection::Guard guard(m_lock);
    // Room first, so that a failure changes nothing.
    if (m_holdings.size() == m_holdings.capacity())
        m_holdings.reserve(std::max(2 * m_holdings.size(), uint32_t{8}));
    HandlerUsage* usage = Find(identity, id.appId);
    if (!usage)
        usage = &m_entries.emplace_back(HandlerUsage{identity, id.appId});
    ++usage->registrationCount;
    const FilterHolding holding{identity, id};
    m_holdings.insert(std::ranges::upper_bound(m_holdings, holding, Precedes), 1, holding);
}

void HandlerUsageTable::ReleaseRegistration(const void* identity, const CompoundFilterId& id) noexcept {
    {
        const oxa::CriticalSection::Guard guard(m_lock);
        FilterHolding* const holding = FindHolding(identity, id);
        m_holdings.erase(holding, holding + 1);
    }
    Decrement(identity, id.appId, &HandlerUsage::registrationCount);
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

bool HandlerUsageTable::TryLockFilter(const void* identity, const CompoundFilterId& id) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    if (!FindHolding(identity, id))
        return false;
    // A holding has its registration.
    ++Find(identity, id.appId)->useCount;
    return true;
}

void HandlerUsageTable::UnlockHandler(const void* identity, uint32_t appId) noexcept {
    Decrement(identity, appId, &HandlerUsage::useCount);
}

bool HandlerUsageTable::IsCalledOnCurrentThread(const void* identity) const noexcept {
    return CallsOnCurrentThread(identity) != 0;
}

bool HandlerUsageTable::IsLetGo(const void* identity, const CompoundFilterId& id) noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    return !FindHolding(identity, id);
}

void HandlerUsageTable::WaitUntilIdle(const void* identity) noexcept {
    constexpr DWORD PollIntervalMs = 10;

    // The running call may wait for what a client holds here. No call starts once the handler has no filter, and each
    // running one holds its own reference to the handler, so only the wait is given up.
    if (ClientThreadMark::IsOnCurrentThread())
        return;
    const uint32_t ownCalls = CallsOnCurrentThread(identity);
    while (IsDraining(identity, ownCalls))
        Sleep(PollIntervalMs);
}

HandlerUsageTable::HandlerUsage* HandlerUsageTable::Find(const void* identity, uint32_t appId) noexcept {
    HandlerUsage* const usage = std::ranges::find_if(
        m_entries, [&](const HandlerUsage& entry) { return entry.identity == identity && entry.appId == appId; });
    return usage != m_entries.end() ? usage : nullptr;
}

bool HandlerUsageTable::Precedes(const FilterHolding& left, const FilterHolding& right) noexcept {
    if (left.id != right.id)
        return left.id < right.id;
    return std::less<>()(left.identity, right.identity);
}

HandlerUsageTable::FilterHolding* HandlerUsageTable::FindHolding(const void* identity,
                                                                 const CompoundFilterId& id) noexcept {
    const FilterHolding wanted{identity, id};
    FilterHolding* const holding = std::ranges::lower_bound(m_holdings, wanted, Precedes);
    return holding != m_holdings.end() && !Precedes(wanted, *holding) ? holding : nullptr;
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
