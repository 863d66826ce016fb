#pragma once

#include "utils/component.h"

#include <zorv/name_mapper.h>

#include <array>

namespace zorv {

class RegistryKeyNameMapper : public Component<IRegistryKeyNameMapper> {
public:
    explicit RegistryKeyNameMapper(oxa::IServiceLocator* locator);

    ResultCode OXA_CALL UserKeyName2Kernel(const wchar_t* userName, oxa::types::wstring_t& kernelName) override;
    ResultCode OXA_CALL KernelKeyName2User(const wchar_t* kernelName, oxa::types::wstring_t& userName) override;
    ResultCode OXA_CALL KernelKeyName2UserSubKey(const wchar_t* kernelName, oxa::enum_value_t<root_keys::Enum>& rootKey,
                                                 oxa::types::wstring_t& subKey) override;

private:
    struct RootKeyEntry {
        oxa::types::wstring_t kernelPrefix;
        oxa::types::wstring_t userName;
        root_keys::Enum rootKey;
    };
    using RootKeyTable = std::array<RootKeyEntry, 5>;
    using Column = oxa::types::wstring_t RootKeyEntry::*;

    struct Match {
        const RootKeyEntry& root;
        oxa::types::wstring_t tail;
    };

    static RootKeyTable BuildRootKeyTable();
    /// The row whose column is the longest prefix of the normalised name, and the rest of that name.
    Match FindRootKeyEntry(const wchar_t* name, Column column) const;

    const RootKeyTable m_roots;
};

} // namespace zorv
