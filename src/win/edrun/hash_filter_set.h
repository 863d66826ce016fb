#pragma once

#include "rules/hash_filter_set.h"

namespace zorv::driver_load_filter {

/// Hash rules of the early-launch driver, which reads them in blocks of a limited size.
class HashFilterSet : public rules::BasicHashFilterSet<IHashFilterSet, /*AcceptBareMd5=*/false> {
public:
    using BasicHashFilterSet::BasicHashFilterSet;

    /// Calls back once a rule, in the set's present order.
    void EnumerateHashSizes(const std::function<void(uint32_t algorithm, uint32_t hashSize)>& callback) const;

    /// Sorts this set, and copies its rules in that order into new sets of one block each.
    std::vector<oxa::objptr_t<HashFilterSet>> SplitIntoParts();
};

} // namespace zorv::driver_load_filter
