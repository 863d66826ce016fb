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

    uint32_t CaptureThread();
    /// Traces a failure unless `pacing` says that it has been told.
    bool ReadBatch(qrt::ReplyBytes& batch, RetryPacing& pacing);
    void DispatchBatch(oxa::ByteView batch);

    oxa::objptr_t<IDriverConnection> m_connection;
    oxa::CriticalSection m_controlLock;
    Phase m_phase = Phase::Idle;
    // These two change only while there is no capture thread, which reads them without a lock.
    TouchScale m_scale;
    oxa::objptr_t<ISecureTouchHandler> m_handler;
    InputCapture m_capture;
};

} // namespace zorv::secure_touch
