#pragma once

#include "image_load_filter/filter_set.h"

namespace zorv::image_load_filter {

/// Hands out rule sets that are filled from the stored database.
class DatabaseManager : public DriverComponent<IDatabaseManager> {
public:
    using DriverComponent::DriverComponent;

    ResultCode OXA_CALL CreateDatabase(IFilterSet** set) override;

private:
    ResultCode LoadDatabase(FilterSet& set) const;
    ResultCode ReadDatabaseBlob(const helpers::StoredValue& database, FilterSet& set, IHashFilterSet& hashes) const;
};

} // namespace zorv::image_load_filter
