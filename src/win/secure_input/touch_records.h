#pragma once

// What the touch filter reports: its screens, and batches of captured packets.

#include <oxa/util/byte_reader.h>
#include <zorv/secure_input.h>

#include <windows.h>

#include <hidsdi.h>

#include <vector>

namespace zorv::secure_touch {

/// What a screen can report.
namespace capability {
constexpr uint32_t X = 0x1;
constexpr uint32_t Y = 0x2;
constexpr uint32_t Pressure = 0x4;
constexpr uint32_t Width = 0x8;
constexpr uint32_t Height = 0x10;
constexpr uint32_t ContactId = 0x20;
constexpr uint32_t ContactMaximum = 0x40;
} // namespace capability

struct TouchScreen {
    uint32_t deviceId;
    uint32_t capabilities;
    HIDP_VALUE_CAPS x;
    HIDP_VALUE_CAPS y;
    HIDP_VALUE_CAPS others[8];
};
static_assert(sizeof(TouchScreen) == 728);

struct TouchScreenConfiguration {
    /// As the driver states it; `screens` has only those that arrived whole.
    uint32_t count = 0;
    std::vector<TouchScreen> screens;
};

struct CapturedTouchEvent {
    uint32_t deviceId;
    uint32_t buttonFlags;
    uint16_t fieldFlags;
    int32_t rawX;
    int32_t x;
    int32_t rawY;
    int32_t y;
    uint32_t unused[3];
    int32_t width;
    uint32_t unused2;
    int32_t height;
    uint32_t contactId;
};
static_assert(sizeof(CapturedTouchEvent) == 56 && offsetof(CapturedTouchEvent, width) == 40);

/// Pixels for each physical unit.
struct TouchScale {
    double x = 0;
    double y = 0;
};

TouchScreenConfiguration ParseConfiguration(oxa::ByteView reply);

/// From the first screen. Nothing when there is none, or when it has no extent.
std::optional<TouchScale> ComputeScale(const TouchScreenConfiguration& configuration, ScreenMetrics metrics) noexcept;

/// The payload of the next packet, cut off where the batch ends. Nothing when no packet header is left.
std::optional<oxa::ByteView> TakePacket(oxa::ByteReader& batch) noexcept;

/// Nothing for a record without a valid position.
std::optional<TouchEvent> ConvertTouch(const CapturedTouchEvent& captured, TouchScale scale) noexcept;

} // namespace zorv::secure_touch
