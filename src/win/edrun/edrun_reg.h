#pragma once

// Where the early-launch driver's data lie in the registry.

#include "utils/component.h"

#include <oxa/system/critical_section.h>

namespace zorv::driver_load_filter {

// Keys as the host's storage service names them.
constexpr const char* ElamKeyPath = "HKEY_LOCAL_MACHINE\\ELAM\\Corvane Lab";
constexpr const char* ParametersKeyPath = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\edrun\\Parameters";
constexpr const char* JournalKeyPath =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\edrun\\Parameters\\Journal";

// Keys below HKEY_LOCAL_MACHINE, as the registry itself names them. It refuses a leading backslash.
constexpr const wchar_t* HiveSubkey = L"ELAM";
constexpr const wchar_t* ElamSubkey = L"ELAM\\Corvane Lab";
constexpr const wchar_t* ParametersSubkey = L"System\\CurrentControlSet\\Services\\edrun\\Parameters";

constexpr const char* ConfigValueName = "Config";
constexpr const char* OneTimeRulesValueName = "OneTimeRules";
constexpr const char* DigestValueName = "Digest";
constexpr const char* BlockValueStem = "Block";

/// Of the rule store and of the journal.
std::string BlockValueName(uint32_t index);

oxa::types::wstring_t BuildElamHivePath(oxa::IServiceLocator* locator);

/// Whoever loaded the hive may have unloaded it since, and without it the store would merely seem empty.
void ThrowIfHiveUnloaded(Where where = Where::current());

/// Held by whoever reads or replaces the rule store in this process, and by the unload of the hive: a commit deletes
/// the key before it writes it anew, and a hive unloaded in between leaves it deleted on disk. Whoever holds it checks
/// the hive under it. Other processes are not kept out.
oxa::CriticalSection& StoreLock() noexcept;

/// Deletes a key with its values. One that has keys of its own stays.
LSTATUS DeleteKey(HKEY parent, const wchar_t* subkey) noexcept;

} // namespace zorv::driver_load_filter
