#pragma once

#include "utils/driver_component.h"

#include <zorv/driver_capabilities.h>

namespace zorv {

class DriverRequestSet : public DriverComponent<IDriverRequestSet> {
public:
    using DriverComponent::DriverComponent;

    ResultCode OXA_CALL SendValue15(uint32_t value) override;
    ResultCode OXA_CALL SendValue16(uint32_t value) override;
    ResultCode OXA_CALL TestValue9(uint32_t value, bool* known) override;
    ResultCode OXA_CALL SendFlagged52(int32_t value, uint8_t flag) override;
    ResultCode OXA_CALL SendFlagged53(int32_t value, uint8_t flag) override;
    ResultCode OXA_CALL TestValue44(uint32_t value, bool* known) override;
};

} // namespace zorv
