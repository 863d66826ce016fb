#pragma once

#include "interception/config.h"
#include "interception/service_id_map.h"

#include <zorv/driver_connection.h>

struct QRTIF_CUSTOM_SDT_HANDLER;

namespace zorv {

/// The handlers that the driver has for system services, and the filters that need each. Clients know a service by
/// its id in the configuration, the driver by its function minor on this Windows. Any thread may call it.
///
/// Handlers that are installed when the object goes stay in the driver, like their filters.
class DynamicHook final : public IServiceIdMap, private ServiceUser {
public:
    explicit DynamicHook(oxa::IServiceLocator* locator);

    /// After a failed load no service is known until an update brings a good file.
    ResultCode initialize(const BackendServices& services) noexcept;

    ResultCode getFunctionMiByServiceId(uint32_t serviceId, uint32_t& functionMi) const noexcept;
    /// Knows only the services whose handler is installed.
    ResultCode getServiceIdByFunctionMi(uint32_t functionMi, uint32_t& serviceId) noexcept override;

    /// The first filter of a service installs its handler.
    ResultCode installHook(uint32_t serviceId, uint32_t appId, uint32_t filterId) noexcept;
    /// The last one removes it. A filter that holds no hook gives `result::NotFound`.
    ResultCode uninstallHook(uint32_t appId, uint32_t filterId) noexcept;

private:
    struct HookEntry {
        uint32_t serviceId = 0;
        uint32_t references = 0;
    };

    struct FilterHookEntry {
        uint32_t appId;
        uint32_t functionMi;
    };

    ResultCode Describe(const SystemServiceInfo& service, QRTIF_CUSTOM_SDT_HANDLER& handler) const;
    void AddReference(const SystemServiceInfo& service, uint32_t appId, uint32_t filterId);

    oxa::objptr_t<IDriverConnection> m_connection;
    /// Held across a whole install or removal, its request included. Taken before `m_lock`.
    oxa::CriticalSection m_changeLock;
    /// Guards the tables, the configuration's too. It is never held during a request.
    mutable oxa::ReadWriteLock m_lock;
    std::map<uint32_t, HookEntry> m_hooks;                  ///< by function minor
    std::multimap<uint32_t, FilterHookEntry> m_filterHooks; ///< by filter id
    /// Last, so that it is unsubscribed before anything that an update touches goes.
    Config m_config;
};

} // namespace zorv
