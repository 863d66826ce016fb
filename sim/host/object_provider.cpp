/*
 * Makes weak references that hold an interface id instead of an object, and turn each lock into a
 * look-up at the locator.
 */
#include "sim/host/object_provider.h"

namespace sim {
namespace {

class WeakReference : public CountedObject<oxa::IWeakReference> {
public:
    WeakReference(oxa::IServiceLocator& locator, oxa::InterfaceId id) : m_locator(locator), m_id(id) {}

    // Nothing is cached: a service withdrawn since the last lock is not found, and a replaced one
    // gives its successor.
    ResultCode OXA_CALL Lock(void** service) override { return m_locator.GetService(m_id, 0, service); }

private:
    oxa::IServiceLocator& m_locator;
    oxa::InterfaceId m_id;
};

} // namespace

// Succeeds even for an id that nobody provides; that shows only in `Lock`.
ResultCode OXA_CALL ObjectProvider::GetWeakReference(oxa::InterfaceId id, oxa::ClassId /*classId*/,
                                                     oxa::IWeakReference** reference, uint32_t /*flags*/) {
    *reference = Make<WeakReference>(m_locator, id).detach();
    return result::Ok;
}

} // namespace sim
