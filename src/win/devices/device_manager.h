#pragma once

#include "utils/component.h"

#include <oxa/system/critical_section.h>
#include <zorv/device.h>

#include <vector>

namespace zorv::device {

class DeviceManager : public Component<IDeviceManager> {
public:
    using Component::Component;

    ResultCode OXA_CALL GetInstalledDevices(oxa::enum_value_t<select_options::Enum> options,
                                            IDeviceEnumerator** enumerator) const override;
    ResultCode OXA_CALL GetDeviceByInstanceId(const wchar_t* instanceId, IDevice** device) const override;

private:
    struct DeviceCacheEntry {
        oxa::types::wstring_t instancePath; ///< as SetupAPI spells it
        oxa::objptr_t<IDevice> device;
    };

    oxa::objptr_t<IDevice> FindCachedDevice(std::wstring_view instancePath) const;
    oxa::objptr_t<IDevice> OpenDevice(const wchar_t* instanceId) const;

    mutable oxa::CriticalSection m_devicesLock;
    mutable std::vector<DeviceCacheEntry> m_devices;
};

} // namespace zorv::device
