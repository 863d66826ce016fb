#include "rules/hash_rule_list.h"

#include <set>

namespace zorv::rules {
namespace {

struct HashAlgorithm {
    uint32_t id;
    uint32_t hashSize;
};

constexpr HashAlgorithm HashAlgorithms[] = {
    {hash_algorithm::BareMd5, 16}, {hash_algorithm::Md5, 16},    {hash_algorithm::BareSha1, 20},
    {hash_algorithm::Sha1, 20},    {hash_algorithm::Sha256, 32}, {hash_algorithm::Sha384, 48},
    {hash_algorithm::Sha512, 64},
};

bool HashKeyEquals(const HashInfo& left, const HashInfo& right) noexcept {
    return left.algorithm == right.algorithm && left.hash == right.hash;
}

/// Stands for a rule in a sort. The hashes lie all over the heap, so most comparisons are decided without them.
struct SortKey {
    int32_t algorithm;
    uint32_t hashStart;
    const HashRuleEntry* entry;
};

SortKey SortKeyOf(const HashRuleEntry& entry) noexcept {
    const uint32_t hashStart = _byteswap_ulong(oxa::ReadAt<uint32_t>(entry.key.hash).value_or(0));
    return {static_cast<int32_t>(entry.key.algorithm), hashStart, &entry};
}

bool operator<(const SortKey& left, const SortKey& right) noexcept {
    if (left.algorithm != right.algorithm)
        return left.algorithm < right.algorithm;
    if (left.hashStart != right.hashStart)
        return left.hashStart < right.hashStart;
    return std::ranges::lexicographical_compare(left.entry->key.hash, right.entry->key.hash);
}

std::vector<SortKey> SortedKeys(const std::vector<HashRuleEntry>& entries) {
    std::vector<SortKey> keys(entries.size());
    std::ranges::transform(entries, keys.begin(), SortKeyOf);
    std::ranges::stable_sort(keys, std::less());
    return keys;
}

/// `keys` are of one algorithm, and at least one.
void AppendElement(oxa::types::bytes_t& block, std::span<const SortKey> keys) {
    const HashInfo& first = keys.front().entry->key;
    const uint32_t count = keys.size();
    const uint32_t verdictsOffset = sizeof(HashRuleElement) + first.hash.size() * count;
    const HashRuleElement element = {.head = {verdictsOffset + sizeof(uint32_t) * count, ElementType::HashRules},
                                     .algorithm = first.algorithm,
                                     .hashSize = first.hash.size(),
                                     .count = count,
                                     .hashesOffset = sizeof(HashRuleElement),
                                     .verdictsOffset = verdictsOffset};

    block.reserve(block.size() + element.head.size);
    block.append(oxa::BytesOf(element));
    for (const SortKey& key : keys)
        block.append(key.entry->key.hash);
    for (const SortKey& key : keys)
        block.append(oxa::BytesOf(key.entry->verdict));
}

} // namespace

void CheckHashSize(uint32_t size, uint32_t algorithm, bool acceptBareMd5) {
    const auto* row = std::ranges::find(HashAlgorithms, algorithm, &HashAlgorithm::id);
    if (row == std::end(HashAlgorithms) || (algorithm == hash_algorithm::BareMd5 && !acceptBareMd5)) {
        throw ZorvppException(result::Unspecified)
            << "Hash size: " << size << "; Algorithm: " << static_cast<int32_t>(algorithm);
    }
    if (size != row->hashSize)
        throw ZorvppException(result::Unspecified) << "Hash size does not match hash algorithm. Hash Size: " << size;
}

const HashRuleEntry* HashRuleList::Find(const HashInfo& key) const noexcept {
    const auto entry = std::ranges::find_if(m_entries, [&](const auto& rule) { return HashKeyEquals(rule.key, key); });
    return entry != m_entries.end() ? &*entry : nullptr;
}

void HashRuleList::Remove(const HashRuleEntry& entry) noexcept {
    m_entries.erase(m_entries.begin() + (&entry - m_entries.data()));
}

void HashRuleList::Sort() {
    std::vector<HashRuleEntry> sorted;
    sorted.reserve(m_entries.size());
    for (const SortKey& key : SortedKeys(m_entries))
        sorted.push_back(std::move(m_entries[key.entry - m_entries.data()]));
    m_entries = std::move(sorted);
}

uint32_t HashRuleList::GetAlgorithmCount() const {
    std::set<uint32_t> algorithms;
    for (const HashRuleEntry& entry : m_entries)
        algorithms.insert(entry.key.algorithm);
    return algorithms.size();
}

void HashRuleList::WriteElements(const ElementSink& sink) const {
    const std::vector<SortKey> sorted = SortedKeys(m_entries);
    oxa::types::bytes_t block;
    for (auto first = sorted.begin(); first != sorted.end();) {
        const auto last = std::ranges::upper_bound(sorted, first->algorithm, {}, &SortKey::algorithm);
        AppendElement(block, {first, last});
        first = last;
    }
    sink(block);
}

} // namespace zorv::rules
