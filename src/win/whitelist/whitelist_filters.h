#pragma once

#include "interception/filter_client.h"

namespace zorv::whitelist {

enum class FilterUse {
    Client,  ///< the events go to a client's handler
    Offline, ///< the driver logs them, also after a restart
};

/// In the order in which they are submitted.
std::vector<FilterRecipe> WhitelistFilters(FilterUse use);

} // namespace zorv::whitelist
