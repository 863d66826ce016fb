#pragma once

#include "rules/hash_filter_set.h"
#include "rules/rule_set.h"
#include "utils/driver_component.h"

namespace zorv::image_load_filter {

using HashFilterSet = rules::BasicHashFilterSet<IHashFilterSet, /*AcceptBareMd5=*/true>;

/// The rules that the driver applies to the images being loaded.
class FilterSet : public rules::RuleSet<DriverComponent<IFilterSet>> {
public:
    using RuleSet::RuleSet;
    ResultCode FinalConstruct();

    ResultCode OXA_CALL Clear() override;
    ResultCode OXA_CALL CommitChanges() override;
    ResultCode OXA_CALL GetHashFilters(IHashFilterSet** filters) override;

private:
    void WriteDatabase(uint32_t elementCount) const;

    oxa::objptr_t<HashFilterSet> m_hashFilters;
};

} // namespace zorv::image_load_filter
