#pragma once

#include "interception/backend_services.h"

#include <oxa/system/read_write_lock.h>
#include <oxa/system/update_subscription.h>
#include <zorv/hook_configuration.h>

#include <map>
#include <optional>
#include <vector>

namespace zorv {

/// What the configuration file says about the system services of the running Windows. It follows the host's updates;
/// a file that cannot be used leaves the last good one in force.
class Config final : public oxa::Uncounted<oxa::IUpdateObserver>, private ServiceUser {
public:
    using Arguments = std::vector<ArgumentDescriptor>;

    /// `tablesLock` guards the tables: a load takes it, and the caller of a look-up holds it.
    Config(oxa::IServiceLocator* locator, oxa::ReadWriteLock& tablesLock)
        : ServiceUser(locator), m_tablesLock(tablesLock) {}
    ~Config();

    ResultCode Subscribe(const BackendServices& services);
    /// Only after `Subscribe` has succeeded.
    ResultCode Load() noexcept;

    // Null when there is none.
    const SystemServiceInfo* FindService(uint32_t serviceId) const noexcept;
    const Arguments* FindArguments(uint32_t argumentListId) const noexcept;

    ResultCode OXA_CALL OnUpdate(const oxa::UpdateInfo& update) override;
    ResultCode OXA_CALL Reserved3() override { return result::Ok; }
    ResultCode OXA_CALL Reserved5() override { return result::Ok; }

private:
    struct Tables {
        std::map<uint32_t, SystemServiceInfo> services;
        std::map<uint32_t, Arguments> argumentLists;
    };

    static std::optional<uint32_t> FindCurrentSystem(std::span<const SystemRecord> systems) noexcept;
    static Tables BuildTables(const ConfigurationData& data, uint32_t systemId);
    ResultCode ReadFile(ConfigurationData& data) const;

    BackendServices m_services;
    oxa::CriticalSection m_loadLock; ///< keeps an older file from overtaking a newer one
    oxa::ReadWriteLock& m_tablesLock;
    Tables m_tables;
    oxa::objptr_t<oxa::IUpdateSubscription> m_subscription;
};

} // namespace zorv
