#pragma once

#include "utils/component.h"

#include <zorv/device.h>

namespace zorv {

class DeviceInstancePathParser : public Component<IDeviceInstancePathParser> {
public:
    using Component::Component;

    ResultCode OXA_CALL ParseDeviceInstancePath(const wchar_t* path, DeviceIdInfo& info) const override;
};

} // namespace zorv
