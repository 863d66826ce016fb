#pragma once

#include "rules/blob_builder.h"

#include <vector>

namespace zorv::driver_load_filter {

/// Makes the "Config" value, which tells the driver what the blocks hold.
class DigestBuilder {
public:
    DigestBuilder(uint32_t blockCount, rules::RuleSetValues values) noexcept
        : m_blockCount(blockCount), m_values(values) {}

    /// Counts one rule.
    void Add(uint32_t algorithm, uint32_t hashSize);

    /// The records stand in the reverse of the order in which their algorithms were met.
    void Build(helpers::RegistryWriter& writer) const;

private:
    std::vector<rules::HashDigestRecord> m_records;
    uint32_t m_blockCount;
    rules::RuleSetValues m_values;
};

} // namespace zorv::driver_load_filter
