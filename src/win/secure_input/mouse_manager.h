#pragma once

#include "driver_client/input_requests.h"
#include "secure_input/client_list.h"
#include "secure_input/input_capture.h"
#include "utils/client_thread_mark.h"
#include "utils/driver_component.h"

#include <zorv/secure_input.h>

namespace zorv::secure_mouse {

/// Captures the mouse while it has handlers, and hands each record to all of them.
class MouseManager : public DriverComponent<IMouseManager> {
public:
    explicit MouseManager(oxa::IServiceLocator* locator);

    ResultCode OXA_CALL StartMouseCapture(IMouseDataHandler* handler) override;
    ResultCode OXA_CALL StopMouseCapture(IMouseDataHandler* handler) override;

protected:
    /// On a thread that calls clients, the reader may be waiting for what a client holds there, if it is not this one.
    bool DestroysElsewhere() const noexcept { return ClientThreadMark::IsOnCurrentThread(); }
    void EndClientCalls() noexcept { m_capture.EndClientCalls(); }

private:
    /// A handler's call would change the list under the grab thread's pass, or stop the grab thread from itself.
    void RefuseOnGrabThread() const;
    uint32_t GrabMouseProc(InputCapture::Run& run);
    /// Moves `position`. False when the record cannot be interpreted, which ends the grab thread.
    bool Deliver(const InputCapture::Run& run, const qrt::MouseRecord& record, MousePosition& position);

    ClientList<IMouseDataHandler> m_handlers;
    /// Spans each start and stop, so that the list and the capture change together.
    oxa::CriticalSection m_controlLock;
    InputCapture m_capture;
};

} // namespace zorv::secure_mouse
