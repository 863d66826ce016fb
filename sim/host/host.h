#pragma once

#include "sim/host/allocator.h"
#include "sim/host/configuration_services.h"
#include "sim/host/environment_expander.h"
#include "sim/host/object_provider.h"
#include "sim/host/registry_storage.h"
#include "sim/host/service_locator.h"
#include "sim/host/thread_manager.h"
#include "sim/host/thread_pool.h"
#include "sim/host/tracer.h"
#include "sim/host/update_service.h"

#include <oxa/rtl/objclient.h>

namespace sim {

/// The host framework: its services, all published in its locator along with the library's own shared classes.
/// Declare it after the simulated driver, which the library's objects still talk to while they are released.
class Host {
public:
    explicit Host(const Library& library);
    ~Host() { locator.ReleaseSharedObjects(); }

    /// A new object of the library.
    template <class Interface>
    ResultCode Create(oxa::ClassId classId, oxa::objptr_t<Interface>& object) {
        return locator.CreateInstance(classId, Interface::Id, object.put_void());
    }

    /// The same, throwing on failure.
    template <class Interface>
    oxa::objptr_t<Interface> Create(oxa::ClassId classId) {
        oxa::objptr_t<Interface> object;
        Check(Create(classId, object));
        return object;
    }

    /// A shared service, as the library's own objects get it. Throws on failure.
    template <class Interface>
    oxa::objptr_t<Interface> Service() {
        oxa::objptr_t<Interface> service;
        Check(oxa::GetService(&locator, service));
        return service;
    }

    ServiceLocator locator;
    Allocator allocator;
    Tracer tracer;
    ObjectProvider objectProvider{locator};
    ThreadManager threadManager;
    EnvironmentExpander environment;
    ThreadPools threadPools;
    UpdateService updates;
    ConfigurationServices configuration;
    RegistryStorageFactory registry{allocator};

private:
    void Check(ResultCode code) const;
};

} // namespace sim
