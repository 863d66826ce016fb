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

bool HashKeyOrder(const HashInfo& left, const HashInfo& right) noexcept {
    if (left.algorithm != right.algorithm)
        return static_cast<int32_t>(left.algorithm) < static_cast<int32_t>(right.algorithm);
    return std::ranges::lexicographical_compare(left.hash, right.hash);
}

/// `entries` are of one algorithm, and at least one.
void AppendElement(oxa::types::bytes_t& block, std::span<const HashRuleEntry* const> entries) {
    const HashInfo& first = entries.front()->key;
    const uint32_t count = entries.size();
    const uint32_t verdictsOffset = sizeof(HashRuleElement) + first.hash.size() * count;
    const HashRuleElement element = {.head = {verdictsOffset + sizeof(uint32_t) * count, ElementType::HashRules},
                                     .algorithm = first.algorithm,
                                     .hashSize = first.hash.size(),
                                     .count = count,
                                     .hashesOffset = sizeof(HashRuleElement),
                                     .verdictsOffset = verdictsOffset};

    block.reserve(block.size() + element.head.size);
    block.append(oxa::BytesOf(element));
    for (const HashRuleEntry* entry : entries)
        block.append(entry->key.hash);
    for (const HashRuleEntry* entry : entries)
        block.append(oxa::BytesOf(entry->verdict));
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
    std::ranges::stable_sort(m_entries, HashKeyOrder, &HashRuleEntry::key);
}

uint32_t HashRuleList::GetAlgorithmCount() const {
    std::set<uint32_t> algorithms;
    for (const HashRuleEntry& entry : m_entries)
        algorithms.insert(entry.key.algorithm);
    return algorithms.size();
}

void HashRuleList::WriteElements(const ElementSink& sink) const {
    std::vector<const HashRuleEntry*> sorted(m_entries.size());
    std::ranges::transform(m_entries, sorted.begin(), [](const HashRuleEntry& entry) { return &entry; });
    std::ranges::stable_sort(sorted, HashKeyOrder, &HashRuleEntry::key);

    oxa::types::bytes_t block;
    for (auto first = sorted.begin(); first != sorted.end();) {
        const auto last = std::partition_point(first, sorted.end(), [&](const HashRuleEntry* entry) {
            return entry->key.algorithm == (*first)->key.algorithm;
        });
        AppendElement(block, {first, last});
        first = last;
    }
    sink(block);
}

} // namespace zorv::rules
