#pragma once

#include "secure_input/client_list.h"
#include "secure_input/input_capture.h"
#include "utils/client_thread_mark.h"
#include "utils/driver_component.h"

#include <zorv/secure_input.h>

namespace zorv::secure_keyboard {

/// Captures the keyboard while it has clients, and hands each key transition to all of them.
class InputManager : public Component<IInputManager> {
public:
    explicit InputManager(oxa::IServiceLocator* locator);
    ~InputManager();

    ResultCode FinalConstruct() noexcept;

    ResultCode OXA_CALL RegisterClient(IInputClient* client, ClientType type) override;
    ResultCode OXA_CALL UnregisterClient(IInputClient* client) override;
    ResultCode OXA_CALL SwitchLed(uint16_t leds) override;

protected:
    /// On a thread that calls clients, the reader may be waiting for what a client holds there, if it is not this one.
    bool DestroysElsewhere() const noexcept { return ClientThreadMark::IsOnCurrentThread(); }
    void EndClientCalls() noexcept { m_capture.EndClientCalls(); }

private:
    /// The capture mode while there is no capture. Every other mode is a client type.
    static constexpr uint32_t Idle = 2;

    /// A client's call would change the list under the dispatcher's pass, or stop the dispatcher from itself.
    void RefuseOnDispatcherThread() const;

    /// A stop that is finished once the control lock is let go, since a client's call may be waiting for it on
    /// another thread: the dispatcher is waited for, and then the lights are set back.
    struct PendingStop {
        std::optional<InputCapture::Stopped> run;
        std::optional<uint16_t> indicators;
    };

    void SetCaptureMode(uint32_t mode, PendingStop& stop);
    void StartCapture();
    void ApplyCaptureMode(uint32_t mode);
    void StopCapture(PendingStop& stop);
    void FinishStop(PendingStop& stop);

    uint32_t KbdProtectedDispatcherThread(InputCapture::Run& run);
    void RefreshLockLeds(const KeyboardEvent& event);
    void NotifyClients(const InputCapture::Run& run, const KeyboardEvent& event);

    uint16_t QueryIndicators();
    void TrySetIndicators(uint16_t indicators);
    QRT_CLIENT_CONTEXT* Context() const noexcept { return ContextOf(*m_connection); }

    oxa::objptr_t<IDriverConnection> m_connection;
    ClientList<IInputClient> m_clients;
    std::atomic<uint16_t> m_indicators = 0;
    /// Spans each registration and unregistration, so that the list and the capture change together.
    oxa::CriticalSection m_controlLock;
    uint32_t m_mode = Idle;
    InputCapture m_capture;
};

} // namespace zorv::secure_keyboard
