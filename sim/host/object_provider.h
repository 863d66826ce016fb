#pragma once

#include "sim/host/host_object.h"

#include <oxa/rtl/host_services.h>

namespace sim {

/// Its weak references ask the locator each time they are locked, so one can be made before its service exists.
class ObjectProvider : public ScopedObject<oxa::IObjectProvider> {
public:
    explicit ObjectProvider(oxa::IServiceLocator& locator) : m_locator(locator) {}

    ResultCode OXA_CALL GetWeakReference(oxa::InterfaceId id, oxa::ClassId classId, oxa::IWeakReference** reference,
                                         uint32_t flags) override;

private:
    oxa::IServiceLocator& m_locator;
};

} // namespace sim
