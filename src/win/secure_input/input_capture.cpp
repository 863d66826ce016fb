#include "secure_input/input_capture.h"

#include <oxa/system/waitable.h>

#include <array>

namespace zorv {
namespace {

constexpr uint32_t LeastRetries = 3;
constexpr DWORD RetryPauseMs = 10;

} // namespace

InputCapture::~InputCapture() {
    RequestShutdown();
    // Nobody can try again later, and the reader must not outlive its owner. If the driver goes on refusing, the next
    // input ends the reader.
    if (m_on) {
        const oxa::CriticalSection::Guard device(SwitchLockOf(m_device));
        if (SwitchOffPersistently([&] { return IsReading(); }))
            AwaitRead();
    }
}

oxa::CriticalSection& InputCapture::SwitchLockOf(Device device) noexcept {
    static std::array<oxa::CriticalSection, static_cast<size_t>(Device::Count)> locks;
    return locks.at(static_cast<size_t>(device));
}

void InputCapture::Start(oxa::ThreadTask reader) {
    if (HasReader() && (m_ended || !(m_on && IsReading()))) {
        JoinReader();
        // One that gave the device up has switched it off as far as the driver let it.
        if (m_ended)
            m_on = false;
    }
    if (!m_shutdownEvent)
        ThrowIfError(oxa::CreateManualEvent(m_shutdownEvent));
    if (!m_readEvent)
        ThrowIfError(oxa::CreateManualEvent(m_readEvent));
    m_shutdown = false;
    ResetEvent(m_shutdownEvent.Get());
    m_stopping = false;
    m_ended = false;
    {
        const oxa::CriticalSection::Guard device(SwitchLockOf(m_device));
        SwitchTo(true);
    }
    if (HasReader())
        return;

    oxa::ScopeExit rollBack([&] { Boundary(m_tracer, [&] { SwitchTo(false); }); });
    oxa::ThreadTask task = [this, reader = std::move(reader)] {
        const ClientCaller::Scope reading(m_reader);
        const oxa::ScopeExit giveUp([&] {
            MarkEnded();
            if (m_ended)
                SwitchOffPersistently([] { return false; });
        });
        return reader();
    };
    ThrowIfError(m_thread.Start(std::move(task)), m_texts.start);
    rollBack.Dismiss();
}

void InputCapture::Stop() {
    m_stopping = true;
    // The reader that is left running may still give the device up on its own.
    oxa::ScopeExit refused([&] { m_stopping = false; });
    {
        const oxa::CriticalSection::Guard device(SwitchLockOf(m_device));
        SwitchTo(false);
        refused.Dismiss();
        AwaitRead();
    }
    JoinReader();
}

void InputCapture::RequestShutdown() noexcept {
    m_shutdown = true;
    if (m_shutdownEvent)
        SetEvent(m_shutdownEvent.Get());
}

void InputCapture::EndRead() noexcept {
    m_reading = false;
    if (m_readEvent)
        SetEvent(m_readEvent.Get());
}

void InputCapture::AwaitRead() noexcept {
    if (!m_readEvent)
        return;
    for (;;) {
        ResetEvent(m_readEvent.Get());
        if (!m_reading)
            return;
        WaitForSingleObject(m_readEvent.Get(), INFINITE);
    }
}

void InputCapture::SwitchTo(bool on) {
    ThrowIfFailed(m_setState(on), m_texts.switching);
    m_on = on;
}

bool InputCapture::SwitchOffPersistently(const std::function<bool()>& keepTrying) noexcept {
    if (Succeeded(Boundary(m_tracer, [&] { ThrowIfFailed(m_setState(false), m_texts.switching); })))
        return true;
    for (uint32_t retry = 0; retry < LeastRetries || keepTrying(); ++retry) {
        Sleep(RetryPauseMs);
        if (SUCCEEDED(m_setState(false)))
            return true;
    }
    return false;
}

void InputCapture::JoinReader() {
    ThrowIfError(m_thread.Join(), m_texts.join);
    ThrowIfError(m_thread.Close(), m_texts.close);
}

bool InputCapture::IsReading() const noexcept {
    return HasReader() && WaitForSingleObject(m_thread.Handle(), 0) == WAIT_TIMEOUT;
}

void InputCapture::MarkEnded() noexcept {
    if (!m_shutdown && !m_stopping)
        m_ended = true;
}

} // namespace zorv
