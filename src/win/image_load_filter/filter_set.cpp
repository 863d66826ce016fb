#include "image_load_filter/filter_set.h"

#include "driver_client/image_load_requests.h"
#include "image_load_filter/database_location.h"

namespace zorv::image_load_filter {

ResultCode FilterSet::FinalConstruct() {
    return Boundary([&] { m_hashFilters = CreateInstance<HashFilterSet, IHashFilterSet>(Locator()); });
}

ResultCode OXA_CALL FilterSet::Clear() {
    m_hashFilters->Clear();
    return result::Ok;
}

ResultCode OXA_CALL FilterSet::CommitChanges() {
    return Boundary([&] {
        const oxa::RegistryKey key = helpers::OpenMachineKey(DatabaseSubkey);

        // The old database is overwritten and not deleted first, so that a failed write leaves it in place.
        if (const uint32_t elementCount = m_hashFilters->GetAlgorithmCount(); elementCount != 0)
            WriteDatabase(elementCount);
        else
            helpers::ThrowIfNotDeleted(RegDeleteValueA(key.Get(), DatabaseValueName), "Failed to delete rules");

        ThrowIfFailed(QRT_ImageLoadDbReload(Context()), "Failed to reload database");
    });
}

ResultCode OXA_CALL FilterSet::GetHashFilters(IHashFilterSet** filters) {
    return HandOutObject(filters, [this] { return m_hashFilters; });
}

void FilterSet::WriteDatabase(uint32_t elementCount) const {
    helpers::RegistryWriter writer(DatabaseKeyPath, Locator(), DatabaseValueName);
    const rules::RuleBlobHeader header = rules::MakeBlobHeader(elementCount, Values(), elementCount);
    rules::BuildBlob(writer, oxa::BytesOf(header), [&](const auto& sink) { m_hashFilters->WriteElements(sink); });
    writer.WriteRegistryValue();
}

} // namespace zorv::image_load_filter
