#pragma once

#include "utils/driver_component.h"

#include <zorv/secure_input.h>

namespace zorv::secure_mouse {

/// Has the driver track a pointer of its own, which the caller polls.
class MouseDataProvider2 : public DriverComponent<IMouseDataProvider2> {
public:
    using DriverComponent::DriverComponent;

    ResultCode OXA_CALL StartCapture(const MousePosition& position, const MouseSettings& settings,
                                     const DisplayMetrics& metrics) override;
    ResultCode OXA_CALL StopCapture(MousePosition& position) override;
    ResultCode OXA_CALL QueryMouseData(uint32_t& x, uint32_t& y, uint16_t& buttons) const override;

private:
    void ApplySettings(const MousePosition& position, const MouseSettings& settings, const DisplayMetrics& metrics);
};

} // namespace zorv::secure_mouse
