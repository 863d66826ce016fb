#include "secure_input/mouse_manager.h"

#include "secure_input/mouse_arithmetic.h"
#include "secure_input/mouse_filter.h"
#include "utils/scm.h"

#include <oxa/util/scope_exit.h>

namespace zorv::secure_mouse {
namespace {

Desktop CurrentDesktop() noexcept {
    return {{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN)},
            {GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)}};
}

/// The origin for a process that may not see the input desktop.
MousePosition CursorPosition() noexcept {
    POINT cursor = {};
    return GetCursorPos(&cursor) ? MousePosition{cursor.x, cursor.y} : MousePosition{};
}

} // namespace

MouseManager::MouseManager(oxa::IServiceLocator* locator)
    : DriverComponent(locator),
      m_capture(Tracer(), InputCapture::Device::Mouse,
                [this](uint8_t state) { return QRT_ZQMouFlt_SetCapturingState(Context(), state); },
                {.switching = SwitchingFailed,
                 .start = "Failed to create grab mouse thread",
                 .join = "Join grab mouse thread failed",
                 .close = "Close grab mouse thread failed"}) {}

ResultCode OXA_CALL MouseManager::StartMouseCapture(IMouseDataHandler* handler) {
    if (!handler)
        return result::InvalidArgument;
    oxa::objptr_t<IMouseDataHandler> released;
    return Boundary([&] {
        RefuseOnGrabThread();
        const ServiceHandleHolder services = OpenServiceControlManager();
        if (QueryServiceState(FilterService, services) != SERVICE_RUNNING)
            return result::NotReady;

        const oxa::CriticalSection::Guard guard(m_controlLock);
        if (m_handlers.Contains(handler))
            throw ZorvppException(result::AlreadyDone) << "Client has already started";
        // A grab thread that has ended on its own has given the mouse back; this handler takes it again.
        const bool first = m_handlers.IsEmpty() || m_capture.HasEnded();
        m_handlers.Add(handler);
        oxa::ScopeExit rollBack([&] { released = m_handlers.Remove(handler); });
        if (first)
            m_capture.Start([this](InputCapture::Run& run) { return GrabMouseProc(run); });
        rollBack.Dismiss();
        return result::Ok;
    });
}

ResultCode OXA_CALL MouseManager::StopMouseCapture(IMouseDataHandler* handler) {
    if (!handler)
        return result::InvalidArgument;
    // Dropped last: the handler's release may release this object too.
    oxa::objptr_t<IMouseDataHandler> released;
    return Boundary([&] {
        RefuseOnGrabThread();
        // Outside the lock, which a handler's call may be waiting for on another thread.
        const oxa::ScopeExit awaited([&] { m_handlers.AwaitCalls(handler); });
        std::optional<InputCapture::Stopped> stopped;
        {
            const oxa::CriticalSection::Guard guard(m_controlLock);
            released = m_handlers.Remove(handler);
            if (m_handlers.IsEmpty())
                stopped = m_capture.Stop();
        }
        if (stopped)
            m_capture.Finish(*stopped);
    });
}

void MouseManager::RefuseOnGrabThread() const {
    if (m_capture.IsOnReaderThread())
        throw ZorvppException(result::InvalidState) << "A mouse handler cannot start or stop capture in a call";
}

uint32_t MouseManager::GrabMouseProc(InputCapture::Run& run) {
    // The system's cursor stands still while the mouse is captured, so the thread keeps the position itself.
    MousePosition position = CursorPosition();
    const auto read = [&](qrt::MouseRecord* record, uint32_t* returned) {
        return QRT_ZQMouFlt_Request1fd(Context(), record, returned);
    };
    const auto deliver = [&](const qrt::MouseRecord& record) { return Deliver(run, record, position); };
    const HRESULT hr = run.ReadRecords<qrt::MouseRecord>(sizeof(qrt::MouseRecord), read, deliver);

    const bool readsEnded = hr != S_FALSE;
    if (readsEnded) {
        ZORV_TRACE(Detail) << "GrabMouseProc finished. HRESULT = " << hr;
    }
    m_handlers.NotifyAll(Tracer(), run.Caller(), [](IMouseDataHandler& handler) { handler.OnCaptureEnded(); });
    return readsEnded ? 1 : 0;
}

bool MouseManager::Deliver(const InputCapture::Run& run, const qrt::MouseRecord& record, MousePosition& position) {
    Acceleration acceleration = {};
    const HRESULT hr = QRT_ZQMouFlt_GetMouseSpeed(Context(), nullptr, &acceleration.threshold1,
                                                  &acceleration.threshold2, &acceleration.level);
    if (Failed(ReportIfFailed(hr, "QRT_ZQMouFlt_GetMouseSpeed failed")))
        return false;

    position = ApplyMouseMove(position, record, acceleration, CurrentDesktop());
    const uint16_t buttons = MouseStateToButtonFlags(MouseButtonFlagsToState(record.buttons));
    m_handlers.NotifyAll(Tracer(), run.Caller(),
                         [&](IMouseDataHandler& handler) { handler.OnMouseData(position.x, position.y, buttons); });
    return true;
}

} // namespace zorv::secure_mouse
