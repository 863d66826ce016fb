#pragma once

#include <oxa/rtl/string.h>
#include <oxa/system/handle.h>

namespace zorv {

/// Enables, for a scope, the two privileges that loading and unloading a hive need. One that was not plainly
/// disabled is left alone.
class [[nodiscard]] HivePrivilegeGuard {
public:
    /// Throws when the token lacks one of them, and then leaves the token as it was.
    explicit HivePrivilegeGuard(oxa::ITracer* tracer);
    HivePrivilegeGuard(const HivePrivilegeGuard&) = delete;
    HivePrivilegeGuard& operator=(const HivePrivilegeGuard&) = delete;
    ~HivePrivilegeGuard();

private:
    void EnablePrivilege(const wchar_t* name, bool* enabledHere);
    void DisablePrivilege(const wchar_t* name) noexcept;

    oxa::objptr_t<oxa::ITracer> m_tracer;
    oxa::KernelHandle m_token;
    bool m_restoreEnabledHere = false;
    bool m_backupEnabledHere = false;
};

/// A hive file mounted under a registry key for the life of this object.
class RegistryHive {
public:
    /// A key that exists already is used as it is, and stays. Throws when the file cannot be loaded.
    RegistryHive(oxa::ITracer* tracer, HKEY root, std::wstring_view subkey, std::wstring_view file);
    RegistryHive(const RegistryHive&) = delete;
    RegistryHive& operator=(const RegistryHive&) = delete;
    ~RegistryHive();

    /// Returns the Win32 status. Throws when the privileges are not to be had.
    LSTATUS Unload();

private:
    oxa::objptr_t<oxa::ITracer> m_tracer;
    HKEY m_root;
    oxa::types::wstring_t m_subkey;
    oxa::types::wstring_t m_file;
    bool m_loaded = false;
};

} // namespace zorv
