#pragma once

// The records of the registry values that the drivers read. A value is a header and its elements, back to back and
// unaligned. Offsets inside an element count from the element's start.

#include <cstddef>
#include <cstdint>

namespace zorv::rules {

constexpr uint16_t FormatVersion = 0;
constexpr uint16_t CompatibilityVersion = 1;

enum class ElementType : uint32_t {
    Digest = 0,
    HashRules = 1,
    FileNameRule = 2,
    ServiceNameRule = 3,
};

#pragma pack(push, 1)

/// The header of a block value, and the beginning of every other header.
struct RuleBlockHeader {
    uint32_t checksum = 0; ///< CRC-32 of the rest of the value
    uint32_t headerSize = sizeof(RuleBlockHeader);
    uint16_t version = FormatVersion;
    uint16_t compatibilityVersion = CompatibilityVersion;
    uint32_t elementCount = 0;
};
static_assert(sizeof(RuleBlockHeader) == 16 && offsetof(RuleBlockHeader, elementCount) == 12);

struct RuleBlobHeader {
    RuleBlockHeader common;
    uint64_t valueB;
    uint64_t valueA;
    uint32_t hashElementCount; ///< in "Config", the number of block values
};
static_assert(sizeof(RuleBlobHeader) == 36 && offsetof(RuleBlobHeader, valueA) == 24);

struct ElementHead {
    uint32_t size; ///< of the whole element
    ElementType type;
};

/// `count` hashes of one algorithm follow, and then their verdicts.
struct HashRuleElement {
    ElementHead head;
    uint32_t algorithm;
    uint32_t hashSize;
    uint32_t count;
    uint32_t hashesOffset;
    uint32_t verdictsOffset;
};
static_assert(sizeof(HashRuleElement) == 28);

/// The name follows without a terminator, and then the verdict once more.
struct NameRuleElement {
    ElementHead head;
    uint16_t nameSize; ///< in bytes
    uint16_t reserved;
    uint32_t nameOffset;
    uint32_t verdict;
};
static_assert(sizeof(NameRuleElement) == 20);

/// The one element of "Config". Its records follow.
struct HashDigestElement {
    ElementHead head;
    uint32_t recordCount;
    uint32_t recordsOffset;
};
static_assert(sizeof(HashDigestElement) == 16);

/// How many rules of one algorithm all the blocks hold.
struct HashDigestRecord {
    uint32_t algorithm;
    uint32_t hashSize;
    uint32_t hashCount;
};
static_assert(sizeof(HashDigestRecord) == 12);

#pragma pack(pop)

/// The two values that are stored with a set's rules.
struct RuleSetValues {
    uint64_t valueA = 0;
    uint64_t valueB = 0;
};

} // namespace zorv::rules
