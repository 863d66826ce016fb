#pragma once

#include "rules/blob_builder.h"

#include <zorv/load_rules.h>

#include <vector>

namespace zorv::rules {

struct HashRuleEntry {
    HashInfo key;
    uint32_t verdict;
};

/// Throws unless `size` is the length of the algorithm's hashes.
void CheckHashSize(uint32_t size, uint32_t algorithm, bool acceptBareMd5);

/// Hash rules in the order of their arrival. Sets are stored as a whole and seldom searched, so there is no index.
class HashRuleList {
public:
    const std::vector<HashRuleEntry>& Entries() const noexcept { return m_entries; }

    /// The first rule for `key`, or null.
    const HashRuleEntry* Find(const HashInfo& key) const noexcept;
    void Remove(const HashRuleEntry& entry) noexcept;
    void Append(const HashInfo& key, uint32_t verdict) { m_entries.push_back({key, verdict}); }
    void Clear() noexcept { m_entries.clear(); }

    /// By algorithm, and then by hash. Rules for one key keep their order, and with it their precedence.
    void Sort();

    /// The number of elements that `WriteElements` makes.
    uint32_t GetAlgorithmCount() const;
    /// One element an algorithm, in the order of `Sort`. The sink is called once.
    void WriteElements(const ElementSink& sink) const;

private:
    std::vector<HashRuleEntry> m_entries;
};

} // namespace zorv::rules
