#include "secure_input/input_capture.h"

#include <oxa/util/scope_exit.h>

namespace zorv {
namespace {

constexpr uint32_t LeastRetries = 3;
constexpr DWORD RetryPauseMs = 10;

} // namespace

InputCapture::~InputCapture() {
    RequestShutdown();
    if (!m_on || Succeeded(Boundary(m_tracer, [&] { SwitchTo(false); })))
        return;

    // Nobody can try again later, and the reader must not outlive its owner. If the driver goes on refusing, the next
    // input ends the reader.
    for (uint32_t retry = 0; retry < LeastRetries || IsReading(); ++retry) {
        Sleep(RetryPauseMs);
        if (SUCCEEDED(m_setState(false)))
            return;
    }
}

void InputCapture::Start(oxa::ThreadTask reader) {
    if (HasReader() && !(m_on && IsReading()))
        JoinReader();
    m_shutdown = false;
    SwitchTo(true);
    if (HasReader())
        return;

    oxa::ScopeExit rollBack([&] { Boundary(m_tracer, [&] { SwitchTo(false); }); });
    ThrowIfError(m_thread.Start(std::move(reader)), m_texts.start);
    rollBack.Dismiss();
}

void InputCapture::Stop() {
    SwitchTo(false);
    JoinReader();
}

void InputCapture::SwitchTo(bool on) {
    ThrowIfFailed(m_setState(on), m_texts.switching);
    m_on = on;
}

void InputCapture::JoinReader() {
    ThrowIfError(m_thread.Join(), m_texts.join);
    ThrowIfError(m_thread.Close(), m_texts.close);
}

bool InputCapture::IsReading() const noexcept {
    return HasReader() && WaitForSingleObject(m_thread.Handle(), 0) == WAIT_TIMEOUT;
}

} // namespace zorv
