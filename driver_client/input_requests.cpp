#include "driver_client/input_requests.h"

#include "driver_client/request.h"

using namespace qrt;

namespace {

/// The indicator flags as they travel in both directions.
struct IndicatorWord {
    uint16_t unit;
    uint16_t flags;
};

Request Begin(QRT_CLIENT_CONTEXT* context, Command command) noexcept {
    return {context, ClientKind::Any, command};
}

/// For a reply of one 32-bit value for each out pointer, which must bring all of them.
template <class... T>
HRESULT QueryValues(QRT_CLIENT_CONTEXT* context, Command command, T*... outs) noexcept {
    std::array<uint32_t, sizeof...(T)> values = {};
    const HRESULT hr = Begin(context, command).SendAtLeast(&values);
    if (SUCCEEDED(hr)) {
        size_t index = 0;
        (Put(outs, values[index++]), ...);
    }
    return hr;
}

HRESULT Read(QRT_CLIENT_CONTEXT* context, Command command, void* buffer, uint32_t capacity,
             uint32_t* returned) noexcept {
    if (const HRESULT hr = CheckContext(context); FAILED(hr))
        return hr;
    Put(returned, 0);
    return Begin(context, command).Send(buffer, capacity, returned);
}

} // namespace

HRESULT QRT_ZQMouFlt_SetCapturingState(QRT_CLIENT_CONTEXT* context, uint8_t state) noexcept {
    return Begin(context, Command::MouseSetCapturingState).U8(state).Send();
}

HRESULT QRT_ZQMouFlt_QueryMouseData(QRT_CLIENT_CONTEXT* context, uint16_t* moveFlags, uint16_t* buttonState,
                                    uint32_t* x, uint32_t* y) noexcept {
    MouseRecord record = {};
    const HRESULT hr = Begin(context, Command::MouseQueryData).SendAtLeast(&record);
    if (SUCCEEDED(hr)) {
        Put(moveFlags, record.moveFlags);
        Put(buttonState, record.buttons);
        Put(x, record.x);
        Put(y, record.y);
    }
    return hr;
}

HRESULT QRT_ZQMouFlt_SetCursorPos(QRT_CLIENT_CONTEXT* context, int32_t x, int32_t y) noexcept {
    return Begin(context, Command::MouseSetCursorPos).Value(x).Value(y).Send();
}

HRESULT QRT_ZQMouFlt_GetCursorPos(QRT_CLIENT_CONTEXT* context, int32_t* x, int32_t* y) noexcept {
    return QueryValues(context, Command::MouseGetCursorPos, x, y);
}

HRESULT QRT_ZQMouFlt_Request1f9(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, uint32_t third) noexcept {
    return Begin(context, Command::MouseRequest1f9).U32(first).U32(second).U32(third).Send();
}

HRESULT QRT_ZQMouFlt_Request1fa(QRT_CLIENT_CONTEXT* context, uint32_t* first, uint32_t* second,
                                uint32_t* third) noexcept {
    return QueryValues(context, Command::MouseRequest1fa, first, second, third);
}

HRESULT QRT_ZQMouFlt_SetDisplayMetrics(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, uint32_t third,
                                       uint32_t fourth, uint32_t fifth, uint32_t sixth) noexcept {
    const std::array metrics = {first, second, third, fourth, fifth, sixth};
    return Begin(context, Command::MouseSetDisplayMetrics).Value(metrics).Send();
}

HRESULT QRT_ZQMouFlt_Request1fc(QRT_CLIENT_CONTEXT* context, uint32_t* first, uint32_t* second, uint32_t* third,
                                uint32_t* fourth, uint32_t* fifth, uint32_t* sixth) noexcept {
    return QueryValues(context, Command::MouseRequest1fc, first, second, third, fourth, fifth, sixth);
}

HRESULT QRT_ZQMouFlt_Request1fd(QRT_CLIENT_CONTEXT* context, MouseRecord* record, uint32_t* returned) noexcept {
    return Read(context, Command::MouseRead, record, sizeof *record, returned);
}

HRESULT QRT_ZQMouFlt_SetMouseSpeedEx(QRT_CLIENT_CONTEXT* context, uint32_t acceleration, uint32_t threshold1,
                                     uint32_t threshold2, uint32_t speed) noexcept {
    return Begin(context, Command::MouseSetSpeed).U32(acceleration).U32(threshold1).U32(threshold2).U32(speed).Send();
}

HRESULT QRT_ZQMouFlt_GetMouseSpeed(QRT_CLIENT_CONTEXT* context, uint32_t* first, uint32_t* threshold1,
                                   uint32_t* threshold2, uint32_t* acceleration) noexcept {
    return QueryValues(context, Command::MouseGetSpeed, first, threshold1, threshold2, acceleration);
}

HRESULT QRT_ZQKbdFlt_SetCapturingState(QRT_CLIENT_CONTEXT* context, uint8_t state) noexcept {
    return Begin(context, Command::KeyboardSetCapturingState).U8(state).Send();
}

HRESULT QRT_ZQKbdFlt_QueryIndicatorsState(QRT_CLIENT_CONTEXT* context, uint16_t* indicators) noexcept {
    IndicatorWord word = {};
    const HRESULT hr =
        Begin(context, Command::KeyboardQueryIndicators).Require(indicators != nullptr).SendAtLeast(&word);
    if (SUCCEEDED(hr))
        Put(indicators, word.flags);
    return hr;
}

HRESULT QRT_ZQKbdFlt_SetIndicatorsState(QRT_CLIENT_CONTEXT* context, uint16_t indicators) noexcept {
    return Begin(context, Command::KeyboardSetIndicators).Value(IndicatorWord{0, indicators}).Send();
}

HRESULT QRT_ZQKbdFlt_Request20b(QRT_CLIENT_CONTEXT* context, KeyRecord* record, uint32_t* returned) noexcept {
    return Read(context, Command::KeyboardRead, record, sizeof *record, returned);
}

HRESULT QRT_ZQKbdFlt_Request20c(QRT_CLIENT_CONTEXT* context, uint32_t* value) noexcept {
    return Begin(context, Command::KeyboardRequest20c).SendAtLeast(value);
}

HRESULT QRT_ZQKbdFlt_SetCapturingMode(QRT_CLIENT_CONTEXT* context, uint32_t mode) noexcept {
    return Begin(context, Command::KeyboardSetCapturingMode).U32(mode).Send();
}

HRESULT QRT_ZQCaptureFlt_SetCapturingState(QRT_CLIENT_CONTEXT* context, uint8_t state) noexcept {
    return Begin(context, Command::TouchSetCapturingState).U8(state).Send();
}

HRESULT QRT_ZQCaptureFlt_GetConfiguration(QRT_CLIENT_CONTEXT* context, void* buffer, uint32_t capacity,
                                          uint32_t* returned) noexcept {
    return Read(context, Command::TouchGetConfiguration, buffer, capacity, returned);
}

HRESULT QRT_ZQCaptureFlt_GetData(QRT_CLIENT_CONTEXT* context, void* buffer, uint32_t capacity,
                                 uint32_t* returned) noexcept {
    return Read(context, Command::TouchRead, buffer, capacity, returned);
}
