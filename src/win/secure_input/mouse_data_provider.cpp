#include "secure_input/mouse_data_provider.h"

#include "secure_input/mouse_arithmetic.h"
#include "secure_input/mouse_filter.h"
#include "utils/scm.h"

namespace zorv::secure_mouse {

ResultCode OXA_CALL MouseDataProvider2::StartCapture(const MousePosition& position, const MouseSettings& settings,
                                                     const DisplayMetrics& metrics) {
    return Boundary([&] {
        const ServiceHandleHolder services = OpenServiceControlManager();
        if (QueryServiceState(FilterService, services) != SERVICE_RUNNING)
            return result::NotReady;
        ApplySettings(position, settings, metrics);
        ThrowIfFailed(QRT_ZQMouFlt_SetCapturingState(Context(), true), SwitchingFailed);
        return result::Ok;
    });
}

ResultCode OXA_CALL MouseDataProvider2::StopCapture(MousePosition& position) {
    return Boundary([&] {
        const HRESULT hr = QRT_ZQMouFlt_SetCapturingState(Context(), false);
        QRT_ZQMouFlt_GetCursorPos(Context(), &position.x, &position.y);
        ThrowIfFailed(hr, SwitchingFailed);
    });
}

ResultCode OXA_CALL MouseDataProvider2::QueryMouseData(uint32_t& x, uint32_t& y, uint16_t& buttons) const {
    return Boundary([&] {
        buttons = 0;
        uint16_t state = 0;
        uint32_t currentX = 0;
        uint32_t currentY = 0;
        ThrowIfFailed(QRT_ZQMouFlt_QueryMouseData(Context(), nullptr, &state, &currentX, &currentY),
                      "Failed to query mouse data");
        const std::optional<uint16_t> button = FirstPressedButton(state);
        if (state != 0 && !button) {
            throw ZorvppException(result::Unspecified)
                << "Can not detect button pressed, button state: " << oxa::MakeHexFormat(state);
        }
        buttons = button.value_or(0);
        x = currentX;
        y = currentY;
    });
}

void MouseDataProvider2::ApplySettings(const MousePosition& position, const MouseSettings& settings,
                                       const DisplayMetrics& metrics) {
    HRESULT hr = QRT_ZQMouFlt_SetCursorPos(Context(), position.x, position.y);
    if (FAILED(hr))
        throw HResultError(hr) << "QRT_ZQMouFlt_SetCursorPos failed, x = " << position.x << ", y = " << position.y;

    hr = QRT_ZQMouFlt_SetMouseSpeedEx(Context(), settings.acceleration, settings.threshold1, settings.threshold2,
                                      settings.speed);
    if (FAILED(hr)) {
        throw HResultError(hr) << "QRT_ZQMouFlt_SetMouseSpeedEx failed. acceleration = " << settings.acceleration
                               << ", threshold1 = " << settings.threshold1 << ", threshold2 = " << settings.threshold2
                               << ", speed = " << settings.speed;
    }

    // The driver takes the last pair before the middle one.
    hr = QRT_ZQMouFlt_SetDisplayMetrics(Context(), metrics.f0, metrics.f1, metrics.f4, metrics.f5, metrics.f2,
                                        metrics.f3);
    ThrowIfFailed(hr, "QRT_ZQMouFlt_SetDisplayMetrics failed");
}

} // namespace zorv::secure_mouse
