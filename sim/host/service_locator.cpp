/*
 * Resolves interface ids to services for the library and for the host. An id leads either to an
 * object of the host's or to a class, whose shared object is made at the first request. Making one
 * calls back into `GetService`, so `m_lock` guards only the tables and is never held during a call
 * into an object. Where both locks are needed, `creation` is taken before `m_lock`.
 */
#include "sim/host/service_locator.h"

namespace sim {

ResultCode OXA_CALL ServiceLocator::GetService(oxa::InterfaceId id, oxa::ClassId /*classId*/, void** service) {
    *service = nullptr;
    std::unique_lock guard(m_lock);
    const auto entry = m_providers.find(id);
    // The countdown is asked first, so look-ups of unknown ids count as well.
    if (failure.Strikes() || entry == m_providers.end())
        return result::NotFound;
    // Copied, because the entry may be replaced or withdrawn once the lock is released.
    const Provider provider = entry->second;
    guard.unlock();

    if (provider.service)
        return provider.service->QueryInterface(id, service);
    oxa::objptr_t<oxa::IObject> object;
    const ResultCode code = GetSharedObject(provider.classId, object);
    return oxa::Failed(code) ? code : object->QueryInterface(id, service);
}

void ServiceLocator::Publish(oxa::InterfaceId id, oxa::IObject& service) {
    const std::lock_guard guard(m_lock);
    m_providers[id] = {.service = &service};
}

void ServiceLocator::PublishClass(oxa::InterfaceId id, oxa::ClassId classId) {
    const std::lock_guard guard(m_lock);
    // The null `service` is what sends `GetService` to the shared object. Two ids published with
    // one class share that object.
    m_providers[id] = {.classId = classId};
}

// Ends only the look-up; a shared object already made lives on until `ReleaseSharedObjects`.
void ServiceLocator::Withdraw(oxa::InterfaceId id) {
    const std::lock_guard guard(m_lock);
    m_providers.erase(id);
}

ResultCode ServiceLocator::CreateInstance(oxa::ClassId classId, oxa::InterfaceId id, void** object) {
    oxa::IObjectFactory* factory = nullptr;
    const ResultCode code = m_library.GetObjectFactory(classId, &factory);
    return oxa::Failed(code) ? code : factory->CreateInstance(this, id, object);
}

ResultCode ServiceLocator::GetSharedObject(oxa::ClassId classId, oxa::objptr_t<oxa::IObject>& object) {
    std::unique_lock guard(m_lock);
    // The reference stays good without the lock: a map does not move its elements, and none is
    // erased.
    SharedObject& shared = m_shared[classId];
    guard.unlock();

    // Other threads that want this class wait here until it is made. The maker itself gets
    // through, as the mutex is recursive, and meets `beingMade`.
    const std::lock_guard creation(shared.creation);
    if (!shared.object) {
        if (shared.beingMade || m_releasing)
            return result::NotReady;
        // If making A asks for B and making B asks for A, the inner request gets `NotReady`
        // instead of recursing without end.
        shared.beingMade = true;
        const ResultCode code = CreateInstance(classId, oxa::IObject::Id, shared.object.put_void());
        shared.beingMade = false;
        if (oxa::Failed(code))
            return code;
        guard.lock();
        // Entered once complete, so what an object asked for while being made stands before it: if
        // A needed B, the order is B, A, and A is released first.
        m_creationOrder.push_back(&shared);
    }
    object = shared.object;
    return result::Ok;
}

void ServiceLocator::ReleaseSharedObjects() {
    m_releasing = true;
    std::unique_lock guard(m_lock);
    while (!m_creationOrder.empty()) {
        SharedObject& shared = *m_creationOrder.back();
        m_creationOrder.pop_back();
        guard.unlock();

        // Released outside every lock: the object may wait for threads that are asking for services.
        std::unique_lock creation(shared.creation);
        // Moved out under `creation`, so a request sees either the object or none. Objects whose
        // turn has not come are still handed out meanwhile.
        oxa::objptr_t<oxa::IObject> object = std::move(shared.object);
        creation.unlock();
        object.reset();
        guard.lock();
    }
    m_releasing = false;
}

} // namespace sim
