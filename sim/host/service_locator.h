#pragma once

#include "sim/countdown.h"
#include "sim/host/host_object.h"
#include "sim/host/library.h"

#include <map>
#include <mutex>
#include <vector>

namespace sim {

/// Hands out the host's own services, and one shared object of each published class of the library, which it makes
/// when it is first asked for.
class ServiceLocator : public ScopedObject<oxa::IServiceLocator> {
public:
    explicit ServiceLocator(const Library& library) : m_library(library) {}

    /// An id that nobody provides gives `result::NotFound`, and so does the look-up that `failure` picks.
    ResultCode OXA_CALL GetService(oxa::InterfaceId id, oxa::ClassId classId, void** service) override;

    /// Takes the place of the id's earlier provider. The locator holds no reference: the service outlives its use.
    void Publish(oxa::InterfaceId id, oxa::IObject& service);
    void PublishClass(oxa::InterfaceId id, oxa::ClassId classId);
    void Withdraw(oxa::InterfaceId id);

    /// A new object that is not shared.
    ResultCode CreateInstance(oxa::ClassId classId, oxa::InterfaceId id, void** object);

    /// Releases the shared objects, the newest first. Meanwhile none is made anew.
    void ReleaseSharedObjects();

    Countdown failure;

private:
    struct Provider {
        oxa::IObject* service = nullptr;
        oxa::ClassId classId = 0;
    };

    struct SharedObject {
        std::recursive_mutex creation; ///< held while the object is made, which asks for other services
        bool beingMade = false;
        oxa::objptr_t<oxa::IObject> object;
    };

    ResultCode GetSharedObject(oxa::ClassId classId, oxa::objptr_t<oxa::IObject>& object);

    const Library& m_library;
    std::mutex m_lock;
    std::map<oxa::InterfaceId, Provider> m_providers;
    std::map<oxa::ClassId, SharedObject> m_shared;
    std::vector<SharedObject*> m_creationOrder;
    std::atomic<bool> m_releasing = false;
};

} // namespace sim
