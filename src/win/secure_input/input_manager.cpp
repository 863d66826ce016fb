#include "secure_input/input_manager.h"

#include "driver_client/input_requests.h"
#include "utils/scm.h"

#include <oxa/util/scope_exit.h>

namespace zorv::secure_keyboard {
namespace {

constexpr const wchar_t* FilterService = L"zqkbdflt";

constexpr uint16_t AllIndicators = indicator::ScrollLock | indicator::NumLock | indicator::CapsLock | indicator::Kana;

/// The flag of a key record beside the two prefixes.
constexpr uint8_t KeyReleased = 0x1;

struct LockKey {
    uint16_t scanCode;
    uint16_t indicator;
};

constexpr LockKey LockKeys[] = {{0x3a, indicator::CapsLock}, {0x45, indicator::NumLock}, {0x46, indicator::ScrollLock}};

KeyboardEvent MakeEvent(const qrt::KeyRecord& record) noexcept {
    KeyboardEvent event = {};
    event.ScanCode = record.scanCode;
    event.ExScanCode = record.flags & key_prefix::E0 ? key_prefix::E0 : record.flags & key_prefix::E1;
    event.isPressed = !(record.flags & KeyReleased);
    return event;
}

} // namespace

InputManager::InputManager(oxa::IServiceLocator* locator)
    : Component(locator), m_capture(Tracer(), InputCapture::Device::Keyboard,
                                    [this](uint8_t state) { return QRT_ZQKbdFlt_SetCapturingState(Context(), state); },
                                    {.switching = "QRT_ZQKbdFlt_SetCapturingState failed",
                                     .start = "Failed to create dispatch keyboard thread"}) {}

InputManager::~InputManager() {
    Boundary([&] {
        PendingStop stop;
        SetCaptureMode(Idle, stop);
        FinishStop(stop);
    });
}

ResultCode InputManager::FinalConstruct() noexcept {
    return Boundary([&] { ThrowIfError(oxa::GetService(Locator(), m_connection), "Can't get IDriverConnection"); });
}

ResultCode OXA_CALL InputManager::RegisterClient(IInputClient* client, ClientType type) {
    if (!client)
        return result::InvalidArgument;
    return Boundary([&] {
        RefuseOnDispatcherThread();
        if (type != client_type::Type0 && type != client_type::Type1)
            throw ZorvppException(result::InvalidArgument) << "Invalid mode";
        const ServiceHandleHolder services = OpenServiceControlManager();
        if (QueryServiceState(FilterService, services) != SERVICE_RUNNING)
            return result::NotReady;

        PendingStop stop;
        const oxa::ScopeExit finish([&] { Boundary([&] { FinishStop(stop); }); });
        const oxa::CriticalSection::Guard guard(m_controlLock);
        // A dispatcher that has ended on its own has given the keyboard back; this client takes it again.
        if (m_capture.HasEnded())
            m_mode = Idle;
        oxa::ScopeExit rollBack([&, previous = m_mode] { Boundary([&] { SetCaptureMode(previous, stop); }); });
        SetCaptureMode(type.value, stop);
        m_clients.Add(client, type.value);
        rollBack.Dismiss();
        return result::Ok;
    });
}

ResultCode OXA_CALL InputManager::UnregisterClient(IInputClient* client) {
    if (!client)
        return result::InvalidArgument;
    // Dropped last: the client's release may release this object too.
    oxa::objptr_t<IInputClient> released;
    return Boundary([&] {
        RefuseOnDispatcherThread();
        // Outside the lock, which a client's call may be waiting for on another thread.
        const oxa::ScopeExit awaited([&] { m_clients.AwaitCalls(client); });
        PendingStop stop;
        {
            const oxa::CriticalSection::Guard guard(m_controlLock);
            released = m_clients.Remove(client);
            SetCaptureMode(m_clients.LowestRank().value_or(Idle), stop);
        }
        FinishStop(stop);
    });
}

ResultCode OXA_CALL InputManager::SwitchLed(uint16_t leds) {
    return Boundary([&] {
        ThrowIfFailed(QRT_ZQKbdFlt_SetIndicatorsState(Context(), leds & AllIndicators),
                      "QRT_ZQKbdFlt_SetIndicatorsState failed");
    });
}

void InputManager::RefuseOnDispatcherThread() const {
    if (m_capture.IsOnReaderThread())
        throw ZorvppException(result::InvalidState) << "A keyboard client cannot register or unregister in a call";
}

void InputManager::SetCaptureMode(uint32_t mode, PendingStop& stop) {
    if (mode == Idle) {
        // The capture itself knows whether the stop has worked, and is asked again next time.
        m_mode = Idle;
        if (m_capture.IsOn())
            StopCapture(stop);
    } else if (mode != m_mode) {
        if (m_mode == Idle)
            StartCapture();
        ApplyCaptureMode(mode);
        m_mode = mode;
    }
}

void InputManager::StartCapture() {
    ZORV_TRACE(Detail) << "Secure keyboard - start capture";
    m_indicators = QueryIndicators();
    m_capture.Start([this](InputCapture::Run& run) { return KbdProtectedDispatcherThread(run); });
}

void InputManager::ApplyCaptureMode(uint32_t mode) {
    ZORV_TRACE(Detail) << "Secure keyboard - set mode " << mode;
    // The driver numbers the two modes the other way round.
    ThrowIfFailed(QRT_ZQKbdFlt_SetCapturingMode(Context(), mode == client_type::Type0 ? 1 : 0),
                  "QRT_ZQKbdFlt_SetCapturingMode failed");
}

void InputManager::StopCapture(PendingStop& stop) {
    ZORV_TRACE(Detail) << "Secure keyboard - stop capture";
    // Giving the keyboard back matters more than its lights.
    std::optional<uint16_t> indicators;
    Boundary([&] { indicators = QueryIndicators(); });
    stop.run = m_capture.Stop();
    stop.indicators = indicators;
}

void InputManager::FinishStop(PendingStop& stop) {
    if (!stop.run)
        return;
    const InputCapture::Stopped run = *stop.run;
    stop.run.reset();
    m_capture.Finish(run);
    if (stop.indicators)
        TrySetIndicators(*stop.indicators);
}

// What was typed is the secret that this class guards: nothing about a key is ever traced.
uint32_t InputManager::KbdProtectedDispatcherThread(InputCapture::Run& run) {
    const auto read = [&](qrt::KeyRecord* record, uint32_t* returned) {
        return QRT_ZQKbdFlt_Request20b(Context(), record, returned);
    };
    const auto deliver = [&](const qrt::KeyRecord& record) {
        const KeyboardEvent event = MakeEvent(record);
        if (event.isPressed)
            RefreshLockLeds(event);
        NotifyClients(run, event);
        return true;
    };
    const HRESULT hr = run.ReadRecords<qrt::KeyRecord>(offsetof(qrt::KeyRecord, unused), read, deliver);
    ZORV_TRACE(Detail) << "KbdProtectedDispatcherThread finished. HRESULT = " << hr;
    return 0;
}

void InputManager::RefreshLockLeds(const KeyboardEvent& event) {
    const LockKey* key = std::ranges::find(LockKeys, event.ScanCode, &LockKey::scanCode);
    if (event.ExScanCode == 0 && key != std::end(LockKeys))
        TrySetIndicators(m_indicators ^= key->indicator);
}

void InputManager::NotifyClients(const InputCapture::Run& run, const KeyboardEvent& event) {
    m_clients.NotifyAll(Tracer(), run.Caller(), [&](IInputClient& client) {
        event.isPressed ? client.OnKeyDown(&event) : client.OnKeyUp(&event);
    });
}

uint16_t InputManager::QueryIndicators() {
    uint16_t indicators = 0;
    ThrowIfFailed(QRT_ZQKbdFlt_QueryIndicatorsState(Context(), &indicators),
                  "QRT_ZQKbdFlt_QueryIndicatorsState failed");
    return indicators;
}

void InputManager::TrySetIndicators(uint16_t indicators) {
    const HRESULT hr = QRT_ZQKbdFlt_SetIndicatorsState(Context(), indicators);
    if (SUCCEEDED(hr))
        return;
    ZORV_TRACE(Error) << "QRT_ZQKbdFlt_SetIndicatorsState failed with res = " << std::hex << hr;
}

} // namespace zorv::secure_keyboard
