#pragma once

#include "devices/setupapi_helper.h"
#include "utils/component.h"

#include <zorv/device.h>

#include <memory>

namespace zorv::device {

class DeviceEnumerator : public Component<IDeviceEnumerator> {
public:
    /// It has no devices before the first `Reset`.
    DeviceEnumerator(oxa::IServiceLocator* locator, select_options::Enum options, const GUID& classGuid)
        : Component(locator), m_selectOptions(options), m_classGuid(classGuid) {}

    ResultCode OXA_CALL Next(IDevice** device) const override;
    ResultCode OXA_CALL Reset() override;

private:
    const select_options::Enum m_selectOptions;
    const GUID m_classGuid;
    std::shared_ptr<const DeviceInfoSet> m_deviceInfoSet;
    mutable DWORD m_index = 0;
};

/// The devices of one setup class, or of all for GUID_NULL. Throws `ZorvppException`.
oxa::objptr_t<IDeviceEnumerator> CreateDeviceEnumerator(oxa::IServiceLocator* locator, select_options::Enum options,
                                                        const GUID& classGuid = {});

} // namespace zorv::device
