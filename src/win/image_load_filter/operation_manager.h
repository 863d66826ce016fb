#pragma once

#include "utils/driver_component.h"

#include <zorv/load_rules.h>

namespace zorv::image_load_filter {

/// Reads and sets the mode of the driver's image-load filter.
class OperationManager : public DriverComponent<IOperationManager> {
public:
    using DriverComponent::DriverComponent;

    ResultCode OXA_CALL GetOperationMode(uint32_t& first, uint32_t& second) override;
    ResultCode OXA_CALL SetOperationMode(uint32_t first, uint32_t second) override;
};

} // namespace zorv::image_load_filter
