#include "edrun/hash_filter_set.h"

namespace zorv::driver_load_filter {

void HashFilterSet::EnumerateHashSizes(const std::function<void(uint32_t, uint32_t)>& callback) const {
    for (const rules::HashRuleEntry& entry : m_rules.Entries())
        callback(entry.key.algorithm, entry.key.hash.size());
}

std::vector<oxa::objptr_t<HashFilterSet>> HashFilterSet::SplitIntoParts() {
    // A part is closed by the rule that brings its hashes to this size, so it may end a little above it.
    constexpr uint32_t PartHashBytes = 0x20000;

    m_rules.Sort();

    std::vector<oxa::objptr_t<HashFilterSet>> parts;
    uint32_t hashBytes = 0;
    for (const rules::HashRuleEntry& entry : m_rules.Entries()) {
        if (parts.empty() || hashBytes >= PartHashBytes) {
            parts.push_back(CreateInstance<HashFilterSet, IHashFilterSet>(Locator()));
            hashBytes = 0;
        }
        ThrowIfError(parts.back()->Add(entry.key, verdict::Enum{entry.verdict}), "Failed to add a rule to a part");
        hashBytes += entry.key.hash.size();
    }
    return parts;
}

} // namespace zorv::driver_load_filter
