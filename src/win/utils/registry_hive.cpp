#include "utils/registry_hive.h"

#include "utils/errors.h"
#include "utils/security.h"

#include <oxa/util/scope_exit.h>

namespace zorv {
namespace {

constexpr const wchar_t* RestorePrivilege = L"SeRestorePrivilege";
constexpr const wchar_t* BackupPrivilege = L"SeBackupPrivilege";

} // namespace

HivePrivilegeGuard::HivePrivilegeGuard(oxa::ITracer* tracer) : m_tracer(tracer), m_token(OpenCurrentToken()) {
    EnablePrivilege(RestorePrivilege, &m_restoreEnabledHere);
    oxa::ScopeExit rollBack([&] {
        if (m_restoreEnabledHere)
            DisablePrivilege(RestorePrivilege);
    });
    EnablePrivilege(BackupPrivilege, &m_backupEnabledHere);
    rollBack.Dismiss();
}

HivePrivilegeGuard::~HivePrivilegeGuard() {
    if (m_restoreEnabledHere)
        DisablePrivilege(RestorePrivilege);
    if (m_backupEnabledHere)
        DisablePrivilege(BackupPrivilege);
}

void HivePrivilegeGuard::EnablePrivilege(const wchar_t* name, bool* enabledHere) {
    uint32_t attributes = 0;
    if (!GetTokenPrivilegeAttributes(name, m_token.Get(), &attributes))
        throw ZorvppException(result::Unspecified) << "Token must has " << name << " privilege";
    if (attributes == 0) {
        SetTokenPrivilegeAttributes(name, m_token.Get(), SE_PRIVILEGE_ENABLED);
        *enabledHere = true;
    }
}

void HivePrivilegeGuard::DisablePrivilege(const wchar_t* name) noexcept {
    Boundary(m_tracer.get(), [&] { DisableTokenPrivilege(m_token.Get(), name); });
}

RegistryHive::RegistryHive(oxa::ITracer* tracer, HKEY root, std::wstring_view subkey, std::wstring_view file)
    : m_tracer(tracer), m_root(root), m_subkey(subkey), m_file(file) {
    if (oxa::RegistryKey key; RegOpenKeyW(root, m_subkey.c_str(), key.Put()) == ERROR_SUCCESS) {
        ZORV_TRACE_TO(tracer, Detail) << "Stop loading the hive from " << m_file
                                      << " Hive key already exist: " << m_subkey;
        return;
    }

    const HivePrivilegeGuard privileges(tracer);
    if (const LSTATUS status = RegLoadKeyW(root, m_subkey.c_str(), m_file.c_str()); status != ERROR_SUCCESS)
        throw ZorvppException(result::Unexpected) << "Hive loading error. status = " << status;
    m_loaded = true;
}

RegistryHive::~RegistryHive() {
    if (m_loaded)
        Boundary(nullptr, [&] { Unload(); });
    if (m_loaded)
        ZORV_TRACE_TO(m_tracer.get(), Detail) << "Unable unload hive. subkey = " << m_subkey;
}

LSTATUS RegistryHive::Unload() {
    const HivePrivilegeGuard privileges(m_tracer.get());
    const LSTATUS status = RegUnLoadKeyW(m_root, m_subkey.c_str());
    if (status == ERROR_SUCCESS)
        m_loaded = false;
    return status;
}

} // namespace zorv
