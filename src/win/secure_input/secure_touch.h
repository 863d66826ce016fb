#pragma once

#include "driver_client/sized_fetch.h"
#include "secure_input/input_capture.h"
#include "secure_input/touch_records.h"
#include "utils/client_thread_mark.h"
#include "utils/driver_component.h"
#include "utils/retry_pacing.h"

#include <oxa/system/critical_section.h>

namespace zorv::secure_touch {

/// Captures the touch screen once, for one handler.
class SecureTouch : public Component<ISecureTouch> {
public:
    explicit SecureTouch(oxa::IServiceLocator* locator);
    ResultCode FinalConstruct() noexcept;

    ResultCode OXA_CALL StartTouchCapture(const ScreenMetrics& metrics, ISecureTouchHandler* handler) override;
    ResultCode OXA_CALL StopTouchCapture(ISecureTouchHandler* handler) override;

protected:
    /// On a thread that calls clients, the reader may be waiting for what a client holds there, if it is not this one.
    bool DestroysElsewhere() const noexcept { return ClientThreadMark::IsOnCurrentThread(); }
    void EndClientCalls() noexcept { m_capture.EndClientCalls(); }

private:
    enum class Phase { Idle, Capturing, Stopped };

    TouchScreenConfiguration QueryConfiguration();
    QRT_CLIENT_CONTEXT* Context() const noexcept { return ContextOf(*m_connection); }

    uint32_t CaptureThread(InputCapture::Run& run, ISecureTouchHandler& handler);
    /// Traces a failure unless `pacing` says that it has been told.
    bool ReadBatch(InputCapture::Run& run, qrt::ReplyBytes& batch, RetryPacing& pacing);
    void DispatchBatch(const InputCapture::Run& run, ISecureTouchHandler& handler, oxa::ByteView batch);

    oxa::objptr_t<IDriverConnection> m_connection;
    oxa::CriticalSection m_controlLock;
    /// Held by a host thread's stop while it waits for the reader; never by a thread that calls clients.
    oxa::CriticalSection m_finishLock;
    Phase m_phase = Phase::Idle;
    /// The stopped reader that no host thread has waited for yet. Set once, under the control lock.
    std::optional<InputCapture::Stopped> m_stopped;
    // Set once, before the capture thread starts, which reads them without a lock. The handler is held for as long as
    // the capture thread may call it.
    TouchScale m_scale;
    oxa::objptr_t<ISecureTouchHandler> m_handler;
    InputCapture m_capture;
};

} // namespace zorv::secure_touch
