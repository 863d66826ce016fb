#pragma once

// From the driver's raw mouse records to positions and buttons. A button state has one bit a button: left, right,
// middle, button 4, button 5, and then the two wheels.

#include "driver_client/input_requests.h"

#include <zorv/secure_input.h>

#include <optional>

namespace zorv::secure_mouse {

struct Acceleration {
    uint32_t threshold1;
    uint32_t threshold2;
    uint32_t level;
};

/// The desktop along one axis, in pixels.
struct DesktopAxis {
    int32_t primarySize;
    int32_t virtualStart;
    int32_t virtualSize;
};

struct Desktop {
    DesktopAxis x;
    DesktopAxis y;
};

/// Where the record takes a pointer that is at `position`; always on the virtual screen.
MousePosition ApplyMouseMove(MousePosition position, const qrt::MouseRecord& record, const Acceleration& acceleration,
                             const Desktop& desktop) noexcept;

/// The state that one record's flags make of no button held. A button that also went up in it does not count.
uint16_t MouseButtonFlagsToState(uint16_t flags) noexcept;

uint16_t MouseStateToButtonFlags(uint16_t state) noexcept;

/// The `button_flag` of the first button in the state. The wheels are no buttons.
std::optional<uint16_t> FirstPressedButton(uint16_t state) noexcept;

} // namespace zorv::secure_mouse
