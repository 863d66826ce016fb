#include "files/registry_key_name_mapper.h"

#include "files/kernel_name.h"
#include "utils/current_user_sid.h"
#include "utils/path.h"

#include <boost/algorithm/string/predicate.hpp>

namespace zorv {
namespace {

using oxa::types::wstring_t;

/// Any run of separators becomes one backslash.
wstring_t NormalizeKeyName(const wchar_t* name) {
    wstring_t normalized;
    for (; name && *name; ++name) {
        if (IsPathSeparator(*name))
            AppendBackslash(normalized);
        else
            normalized.push_back(*name);
    }
    return normalized;
}

} // namespace

RegistryKeyNameMapper::RegistryKeyNameMapper(oxa::IServiceLocator* locator)
    : Component(locator), m_roots(BuildRootKeyTable()) {}

RegistryKeyNameMapper::RootKeyTable RegistryKeyNameMapper::BuildRootKeyTable() {
    return {{
        {L"\\registry\\machine\\software\\classes", L"hkey_classes_root", root_keys::ClassesRoot},
        {L"\\registry\\machine\\system\\currentcontrolset\\hardware profiles\\current", L"hkey_current_config",
         root_keys::CurrentConfig},
        {wstring_t(L"\\registry\\user\\") + GetCurrentUserSidString(), L"hkey_current_user", root_keys::CurrentUser},
        {L"\\registry\\machine", L"hkey_local_machine", root_keys::LocalMachine},
        {L"\\registry\\user", L"hkey_users", root_keys::Users},
    }};
}

RegistryKeyNameMapper::Match RegistryKeyNameMapper::FindRootKeyEntry(const wchar_t* name, Column column) const {
    const wstring_t normalized = NormalizeKeyName(name);
    const RootKeyEntry* best = nullptr;
    for (const RootKeyEntry& row : m_roots) {
        const wstring_t& prefix = row.*column;
        if (!boost::algorithm::istarts_with(normalized.view(), prefix.view()))
            continue;
        // No separator need follow a prefix, but the SID ...-5001 is not the user ...-500.
        const bool endsWithSid = row.rootKey == root_keys::CurrentUser && column == &RootKeyEntry::kernelPrefix;
        if (endsWithSid && IsAsciiDigit(normalized[prefix.size()]))
            continue;
        if (!best || prefix.size() > (best->*column).size())
            best = &row;
    }
    if (!best)
        throw ZorvppException(result::InvalidArgument) << "Not found";
    return {*best, normalized.substr((best->*column).size())};
}

ResultCode OXA_CALL RegistryKeyNameMapper::UserKeyName2Kernel(const wchar_t* userName, wstring_t& kernelName) {
    return Boundary([&] {
        const Match match = FindRootKeyEntry(userName, &RootKeyEntry::userName);
        kernelName.assign(match.root.kernelPrefix).append(match.tail);
    });
}

ResultCode OXA_CALL RegistryKeyNameMapper::KernelKeyName2User(const wchar_t* kernelName, wstring_t& userName) {
    return Boundary([&] {
        const Match match = FindRootKeyEntry(kernelName, &RootKeyEntry::kernelPrefix);
        userName.assign(match.root.userName).append(match.tail);
    });
}

ResultCode OXA_CALL RegistryKeyNameMapper::KernelKeyName2UserSubKey(const wchar_t* kernelName,
                                                                    oxa::enum_value_t<root_keys::Enum>& rootKey,
                                                                    wstring_t& subKey) {
    return Boundary([&] {
        const Match match = FindRootKeyEntry(kernelName, &RootKeyEntry::kernelPrefix);
        subKey.assign(match.tail.view().substr(match.tail[0] == L'\\' ? 1 : 0));
        rootKey = match.root.rootKey;
    });
}

} // namespace zorv
