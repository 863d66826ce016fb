#pragma once

#include "utils/component.h"

#include <zorv/device.h>

namespace zorv::device {

/// Presents each present device of the disk setup class as a disk.
class DiskEnumerator : public Component<IDiskEnumerator> {
public:
    using Component::Component;
    ResultCode FinalConstruct();

    ResultCode OXA_CALL Next(IDisk** disk) override;
    ResultCode OXA_CALL Reset() override;

private:
    oxa::objptr_t<IDeviceEnumerator> m_deviceEnumerator;
};

} // namespace zorv::device
