#include "secure_input/touch_records.h"

#include <algorithm>

namespace zorv::secure_touch {
namespace {

struct PacketHeader {
    uint16_t unused;
    uint16_t payloadSize;
};

// The field flags of a captured record.
constexpr uint16_t XValid = 0x1;
constexpr uint16_t YValid = 0x2;
constexpr uint16_t WidthValid = 0x8;
constexpr uint16_t HeightValid = 0x10;

bool HasFields(const CapturedTouchEvent& captured, uint16_t fields) noexcept {
    return (captured.fieldFlags & fields) == fields;
}

int32_t ToPixels(int32_t physical, double scale) noexcept {
    return static_cast<int32_t>(std::clamp<double>(physical * scale, INT32_MIN, INT32_MAX));
}

} // namespace

TouchScreenConfiguration ParseConfiguration(oxa::ByteView reply) {
    oxa::ByteReader reader(reply);
    TouchScreenConfiguration configuration;
    configuration.count = reader.Read<uint32_t>().value_or(0);
    while (configuration.screens.size() < configuration.count) {
        const auto screen = reader.Read<TouchScreen>();
        if (!screen)
            break;
        configuration.screens.push_back(*screen);
    }
    return configuration;
}

std::optional<TouchScale> ComputeScale(const TouchScreenConfiguration& configuration, ScreenMetrics metrics) noexcept {
    if (configuration.screens.empty())
        return std::nullopt;
    const TouchScreen& screen = configuration.screens.front();
    if (screen.x.PhysicalMax == 0 || screen.y.PhysicalMax == 0)
        return std::nullopt;
    return TouchScale{static_cast<double>(metrics.width) / screen.x.PhysicalMax,
                      static_cast<double>(metrics.height) / screen.y.PhysicalMax};
}

std::optional<oxa::ByteView> TakePacket(oxa::ByteReader& batch) noexcept {
    const auto header = batch.Read<PacketHeader>();
    if (!header)
        return std::nullopt;
    return batch.Take(std::min<size_t>(header->payloadSize, batch.Rest().size()));
}

std::optional<TouchEvent> ConvertTouch(const CapturedTouchEvent& captured, TouchScale scale) noexcept {
    if (!HasFields(captured, XValid | YValid))
        return std::nullopt;

    TouchEvent event = {};
    event.x = ToPixels(captured.x, scale.x);
    event.y = ToPixels(captured.y, scale.y);
    if (HasFields(captured, WidthValid | HeightValid)) {
        event.width = ToPixels(captured.width, scale.x);
        event.height = ToPixels(captured.height, scale.y);
    }
    event.flags = captured.buttonFlags & touch_flag::InContact;
    event.contactId = captured.contactId;
    return event;
}

} // namespace zorv::secure_touch
