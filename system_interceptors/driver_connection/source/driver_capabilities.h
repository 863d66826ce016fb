#pragma once

#include "utils/component.h"

#include <zorv/driver_capabilities.h>

namespace zorv {

class DriverCapabilities : public Component<IDriverCapabilities> {
public:
    using Component::Component;

    ResultCode OXA_CALL GetValue(uint32_t* value) override;
    ResultCode OXA_CALL GetFeatureMask(uint64_t& mask) const override;
};

} // namespace zorv
