#pragma once

#include "utils/component.h"
#include "utils/registry_hive.h"

#include <zorv/load_rules.h>

#include <optional>

namespace zorv::driver_load_filter {

/// Keeps the early-launch hive loaded, and hands out rule sets.
class FilterManager : public Component<IFilterManager> {
public:
    using Component::Component;
    /// Unloads the hive, when this object loaded it, once no read or commit of the store is under way.
    ~FilterManager();
    ResultCode FinalConstruct();

    ResultCode OXA_CALL GetActiveFilterSet(IFilterSet** set) override;
    ResultCode OXA_CALL CreateNewFilterSet(IFilterSet** set) override;

private:
    std::optional<RegistryHive> m_hive;
};

} // namespace zorv::driver_load_filter
