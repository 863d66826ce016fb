#include "image_load_filter/database_manager.h"

#include "image_load_filter/database_location.h"
#include "rules/blob_reader.h"

namespace zorv::image_load_filter {

ResultCode OXA_CALL DatabaseManager::CreateDatabase(IFilterSet** set) {
    if (!set)
        return result::InvalidArgument;
    return Boundary([&] {
        const auto created = rules::CreateFilterSet<FilterSet>(Locator());
        // Handed out as empty, a database that is only unreadable would be wiped by the next commit.
        if (const ResultCode code = LoadDatabase(*created); Failed(code))
            return code;
        rules::HandOutFilterSet(*created, set);
        return result::Ok;
    });
}

ResultCode DatabaseManager::LoadDatabase(FilterSet& set) const {
    return Boundary([&] {
        const helpers::StoragePtr storage = helpers::OpenIfPresent(Locator(), DatabaseKeyPath);
        if (!storage)
            return result::Ok;

        oxa::objptr_t<IHashFilterSet> hashes;
        ThrowIfError(set.GetHashFilters(hashes.put()), "Failed to get hash filters");

        const helpers::StoredValue database(*storage, DatabaseValueName);
        database.ThrowIfUnreadable("Error while GetValue from rules");

        // Damage is only traced: a client repairs the database by committing what could be read.
        const ResultCode code = ReadDatabaseBlob(database, set, *hashes);
        return code == result::OutOfMemory ? code : result::Ok;
    });
}

ResultCode DatabaseManager::ReadDatabaseBlob(const helpers::StoredValue& database, FilterSet& set,
                                             IHashFilterSet& hashes) const {
    return Boundary([&] {
        rules::RuleSetValues values;
        if (const oxa::types::bytes_t blob = database.Bytes(); !blob.empty()) {
            const rules::RuleBlobHeader header = rules::ReadBlobHeader(blob);
            values = {header.valueA, header.valueB};
            rules::ReadElements(blob, sizeof header, {rules::AddTo(hashes)});
        }
        set.SetValueA(values.valueA);
        set.SetValueB(values.valueB);
    });
}

} // namespace zorv::image_load_filter
