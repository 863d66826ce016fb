#pragma once

#include "interception/backend_services.h"

#include <oxa/system/read_write_lock.h>
#include <oxa/system/update_subscription.h>
#include <zorv/hook_configuration.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zorv {

/// What the configuration file says about the system services of the running Windows. It follows the host's updates;
/// a file that cannot be used leaves the last good one in force.
class Config final : private ServiceUser {
public:
    using Arguments = std::vector<ArgumentDescriptor>;

    /// `tablesLock` guards the tables: a load takes it, and the caller of a look-up holds it.
    Config(oxa::IServiceLocator* locator, oxa::ReadWriteLock& tablesLock);
    ~Config();

    /// Waits while the host's update service is inside a notice on another thread: never call it inside one.
    ResultCode Subscribe(const BackendServices& services);
    /// The calling thread is inside a load of any observer's, and so, when that is a notice, inside the host's update
    /// service.
    static bool IsLoadingOnThisThread() noexcept;
    /// Only after `Subscribe` has succeeded.
    ResultCode Load() noexcept;

    // Null when there is none.
    const SystemServiceInfo* FindService(uint32_t serviceId) const noexcept;
    const Arguments* FindArguments(uint32_t argumentListId) const noexcept;

private:
    struct Tables {
        std::map<uint32_t, SystemServiceInfo> services;
        std::map<uint32_t, Arguments> argumentLists;
    };
    class Observer;

    oxa::ReadWriteLock& m_tablesLock;
    Tables m_tables;
    /// The host holds it until it is unsubscribed, which may be after this object has gone.
    std::shared_ptr<Observer> m_observer;
    oxa::objptr_t<oxa::IUpdateSubscription> m_subscription;
};

} // namespace zorv
