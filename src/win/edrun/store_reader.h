#pragma once

// The readers of the early-launch store. A value that is damaged or cannot be read is thrown.

#include "rules/registry_storage.h"
#include "rules/rule_records.h"

#include <zorv/load_rules.h>

namespace zorv::driver_load_filter {

/// Both values are 0 when there is no "Config". Its digest is the driver's business, and is only checked for size.
rules::RuleSetValues ReadElamConfig(oxa::IRegistryStorage& elamKey);

/// Reads "Block0", "Block1" and so on up to the first number that is missing, whatever "Config" says of their number.
void ReadElamBlocks(oxa::IServiceLocator* locator, IHashFilterSet& hashes);

/// Takes those of the early-launch key or, when it holds none, those that a commit has written to the driver's service.
void ReadOneTimeRules(oxa::IServiceLocator* locator, IHashFilterSet& hashes, INameFilterSet& serviceNames,
                      INameFilterSet& fileNames);

} // namespace zorv::driver_load_filter
