#include "secure_input/mouse_arithmetic.h"

#include <algorithm>
#include <cstdlib>

namespace zorv::secure_mouse {
namespace {

constexpr uint16_t MoveAbsolute = 0x1;
constexpr uint16_t MoveOnVirtualDesktop = 0x2;
constexpr int64_t AbsoluteRange = 65536;

struct Button {
    uint16_t state;
    uint16_t down;
    uint16_t up;
};

constexpr Button Buttons[] = {
    {0x1, button_flag::Left, 0x2},     {0x2, button_flag::Right, 0x8},      {0x4, button_flag::Middle, 0x20},
    {0x8, button_flag::Button4, 0x80}, {0x10, button_flag::Button5, 0x200},
};

constexpr uint16_t WheelState = 0x20;
constexpr uint16_t HorizontalWheelState = 0x40;

int64_t Accelerate(int64_t motion, const Acceleration& acceleration) noexcept {
    const int64_t distance = std::abs(motion);
    if (acceleration.level == 0 || distance <= acceleration.threshold1)
        return motion;
    return motion * (acceleration.level == 2 && distance > acceleration.threshold2 ? 4 : 2);
}

int32_t MoveAlong(const DesktopAxis& axis, int32_t position, int64_t reported, uint16_t moveFlags,
                  const Acceleration& acceleration) noexcept {
    const int64_t first = axis.virtualStart;
    const int64_t last = first + std::max(axis.virtualSize, 1) - 1;

    int64_t target = 0;
    if (!(moveFlags & MoveAbsolute))
        target = position + Accelerate(reported, acceleration);
    else if (moveFlags & MoveOnVirtualDesktop)
        target = first + axis.virtualSize * reported / AbsoluteRange;
    else
        target = axis.primarySize * reported / AbsoluteRange;
    return static_cast<int32_t>(std::clamp(target, first, last));
}

} // namespace

MousePosition ApplyMouseMove(MousePosition position, const qrt::MouseRecord& record, const Acceleration& acceleration,
                             const Desktop& desktop) noexcept {
    return {MoveAlong(desktop.x, position.x, record.x, record.moveFlags, acceleration),
            MoveAlong(desktop.y, position.y, record.y, record.moveFlags, acceleration)};
}

uint16_t MouseButtonFlagsToState(uint16_t flags) noexcept {
    uint16_t state = 0;
    for (const Button& button : Buttons) {
        if ((flags & button.down) && !(flags & button.up))
            state |= button.state;
    }
    if (flags & button_flag::Wheel)
        state |= WheelState;
    else if (flags & button_flag::HorizontalWheel)
        state |= HorizontalWheelState;
    return state;
}

uint16_t MouseStateToButtonFlags(uint16_t state) noexcept {
    uint16_t flags = button_flag::Captured;
    for (const Button& button : Buttons) {
        if (state & button.state)
            flags |= button.down;
    }
    if (state & WheelState)
        flags |= button_flag::Wheel;
    if (state & HorizontalWheelState)
        flags |= button_flag::HorizontalWheel;
    return flags;
}

std::optional<uint16_t> FirstPressedButton(uint16_t state) noexcept {
    for (const Button& button : Buttons) {
        if (state & button.state)
            return button.down;
    }
    return std::nullopt;
}

} // namespace zorv::secure_mouse
