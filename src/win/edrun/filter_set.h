#pragma once

#include "edrun/hash_filter_set.h"
#include "edrun/name_filter_set.h"
#include "rules/rule_set.h"

#include <optional>

namespace zorv::driver_load_filter {

/// The rules that the early-launch driver applies to boot drivers: the regular ones, and those for one boot.
class FilterSet : public rules::RuleSet<Component<IFilterSet>> {
public:
    using RuleSet::RuleSet;
    ResultCode FinalConstruct();

    ResultCode OXA_CALL Clear() override;
    ResultCode OXA_CALL CommitChanges() override;
    ResultCode OXA_CALL GetHashFilters(IHashFilterSet** filters) override;
    ResultCode OXA_CALL GetOneTimeHashFilters(IHashFilterSet** filters) override;
    ResultCode OXA_CALL GetOneTimeFileNameFilters(INameFilterSet** filters) override;
    ResultCode OXA_CALL GetOneTimeServiceFilters(INameFilterSet** filters) override;

private:
    /// The values of a commit, finished and not stored yet.
    struct NewStore {
        std::vector<helpers::RegistryWriter> elamValues;
        std::optional<helpers::RegistryWriter> oneTimeRules;
    };

    void WriteElamConfig(NewStore& store) const;
    void WriteOneTimeRules(NewStore& store) const;
    void ReplaceStore(HKEY machine, const NewStore& store) const;
    void TraceIfNotRestored(LSTATUS status, const char* keyPath) const noexcept;

    oxa::objptr_t<HashFilterSet> m_oneTimeHashFilters;
    oxa::objptr_t<NameFilterSet> m_oneTimeFileNameFilters;
    oxa::objptr_t<NameFilterSet> m_oneTimeServiceFilters;
    oxa::objptr_t<HashFilterSet> m_hashFilters;
};

} // namespace zorv::driver_load_filter
