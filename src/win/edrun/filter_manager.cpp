#include "edrun/filter_manager.h"

#include "edrun/edrun_reg.h"
#include "edrun/filter_set.h"
#include "edrun/store_reader.h"

namespace zorv::driver_load_filter {
namespace {

void ReadStore(oxa::IServiceLocator* locator, FilterSet& set) {
    const helpers::StoragePtr elamKey = helpers::OpenIfPresent(locator, ElamKeyPath);

    oxa::objptr_t<IHashFilterSet> hashes;
    oxa::objptr_t<IHashFilterSet> oneTimeHashes;
    oxa::objptr_t<INameFilterSet> fileNames;
    oxa::objptr_t<INameFilterSet> serviceNames;
    ThrowIfError(set.GetHashFilters(hashes.put()), "Failed to get hash filters");
    ThrowIfError(set.GetOneTimeHashFilters(oneTimeHashes.put()), "Failed to get one time hash filters");
    ThrowIfError(set.GetOneTimeFileNameFilters(fileNames.put()), "Failed to get one time filename filters");
    ThrowIfError(set.GetOneTimeServiceFilters(serviceNames.put()), "Failed to get one time service filters");

    if (elamKey) {
        const rules::RuleSetValues values = ReadElamConfig(*elamKey);
        set.SetValueA(values.valueA);
        set.SetValueB(values.valueB);
        ReadElamBlocks(locator, *hashes);
    }
    // A store that no commit has written since may hold its one-time rules under the service alone.
    ReadOneTimeRules(locator, *oneTimeHashes, *serviceNames, *fileNames);
}

} // namespace

FilterManager::~FilterManager() {
    const oxa::CriticalSection::Guard guard(StoreLock());
    m_hive.reset();
}

ResultCode FilterManager::FinalConstruct() {
    return Boundary([&] { m_hive.emplace(Tracer(), HKEY_LOCAL_MACHINE, HiveSubkey, BuildElamHivePath(Locator())); });
}

ResultCode OXA_CALL FilterManager::GetActiveFilterSet(IFilterSet** set) {
    if (!set)
        return result::InvalidArgument;
    return Boundary([&] {
        oxa::objptr_t<IFilterSet> created;
        ThrowIfError(CreateNewFilterSet(created.put()), "CreateNewFilterSet failed");
        {
            const oxa::CriticalSection::Guard guard(StoreLock());
            ThrowIfHiveUnloaded();
            ReadStore(Locator(), static_cast<FilterSet&>(*created));
        }
        rules::HandOutFilterSet(*created, set);
    });
}

ResultCode OXA_CALL FilterManager::CreateNewFilterSet(IFilterSet** set) {
    if (!set)
        return result::InvalidArgument;
    return Boundary([&] { rules::HandOutFilterSet(*rules::CreateFilterSet<FilterSet>(Locator()), set); });
}

} // namespace zorv::driver_load_filter
