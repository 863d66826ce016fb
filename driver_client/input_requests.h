#pragma once

// The filters that take the mouse, the keyboard and the touch screen away from the desktop.
//
// A capturing state is 1 for on and 0 for off. A read blocks until there is input; switching capture off fails it and
// all later ones. A query skips null out pointers, and answers a reply that lacks any of its fields with
// `qrt::InvalidData`, writing nothing: a value made up for a missing field would reach the device as a setting.
// `returned` may be null; it is the driver's count, also on failure.

#include "driver_client/context.h"

namespace qrt {

struct MouseRecord {
    uint16_t moveFlags;
    uint16_t buttons;
    uint32_t unused[2];
    int32_t x;
    int32_t y;
};
static_assert(sizeof(MouseRecord) == 20);

struct KeyRecord {
    uint16_t scanCode;
    uint8_t flags;
    uint8_t unused[5];
};
static_assert(sizeof(KeyRecord) == 8);

} // namespace qrt

HRESULT QRT_ZQMouFlt_SetCapturingState(QRT_CLIENT_CONTEXT* context, uint8_t state) noexcept;
HRESULT QRT_ZQMouFlt_QueryMouseData(QRT_CLIENT_CONTEXT* context, uint16_t* moveFlags, uint16_t* buttonState,
                                    uint32_t* x, uint32_t* y) noexcept;
HRESULT QRT_ZQMouFlt_SetCursorPos(QRT_CLIENT_CONTEXT* context, int32_t x, int32_t y) noexcept;
HRESULT QRT_ZQMouFlt_GetCursorPos(QRT_CLIENT_CONTEXT* context, int32_t* x, int32_t* y) noexcept;
HRESULT QRT_ZQMouFlt_Request1f9(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, uint32_t third) noexcept;
HRESULT QRT_ZQMouFlt_Request1fa(QRT_CLIENT_CONTEXT* context, uint32_t* first, uint32_t* second,
                                uint32_t* third) noexcept;
HRESULT QRT_ZQMouFlt_SetDisplayMetrics(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, uint32_t third,
                                       uint32_t fourth, uint32_t fifth, uint32_t sixth) noexcept;
HRESULT QRT_ZQMouFlt_Request1fc(QRT_CLIENT_CONTEXT* context, uint32_t* first, uint32_t* second, uint32_t* third,
                                uint32_t* fourth, uint32_t* fifth, uint32_t* sixth) noexcept;
/// Reads the next captured mouse record.
HRESULT QRT_ZQMouFlt_Request1fd(QRT_CLIENT_CONTEXT* context, qrt::MouseRecord* record, uint32_t* returned) noexcept;
HRESULT QRT_ZQMouFlt_SetMouseSpeedEx(QRT_CLIENT_CONTEXT* context, uint32_t acceleration, uint32_t threshold1,
                                     uint32_t threshold2, uint32_t speed) noexcept;
/// The order is not that of the request that sets them.
HRESULT QRT_ZQMouFlt_GetMouseSpeed(QRT_CLIENT_CONTEXT* context, uint32_t* first, uint32_t* threshold1,
                                   uint32_t* threshold2, uint32_t* acceleration) noexcept;

HRESULT QRT_ZQKbdFlt_SetCapturingState(QRT_CLIENT_CONTEXT* context, uint8_t state) noexcept;
/// `indicators` is required.
HRESULT QRT_ZQKbdFlt_QueryIndicatorsState(QRT_CLIENT_CONTEXT* context, uint16_t* indicators) noexcept;
HRESULT QRT_ZQKbdFlt_SetIndicatorsState(QRT_CLIENT_CONTEXT* context, uint16_t indicators) noexcept;
/// Reads the next captured key transition.
HRESULT QRT_ZQKbdFlt_Request20b(QRT_CLIENT_CONTEXT* context, qrt::KeyRecord* record, uint32_t* returned) noexcept;
/// `value` is required.
HRESULT QRT_ZQKbdFlt_Request20c(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept;
HRESULT QRT_ZQKbdFlt_SetCapturingMode(QRT_CLIENT_CONTEXT* context, uint32_t mode) noexcept;

HRESULT QRT_ZQCaptureFlt_SetCapturingState(QRT_CLIENT_CONTEXT* context, uint8_t state) noexcept;
/// A buffer that is too small, or none, gives `qrt::MoreData` and the size needed.
HRESULT QRT_ZQCaptureFlt_GetConfiguration(QRT_CLIENT_CONTEXT* context, void* buffer, uint32_t capacity,
                                          uint32_t* returned) noexcept;
/// Reads the captured packets; `qrt::MoreData` when they do not fit.
HRESULT QRT_ZQCaptureFlt_GetData(QRT_CLIENT_CONTEXT* context, void* buffer, uint32_t capacity,
                                 uint32_t* returned) noexcept;
