#include "secure_input/secure_touch.h"

#include "driver_client/input_requests.h"

#include <oxa/util/scope_exit.h>

namespace zorv::secure_touch {
namespace {

constexpr uint32_t FirstBatchCapacity = 1024;
/// A buffer of this size or more is not doubled again.
constexpr uint32_t GrowthLimit = 10240;

constexpr std::pair<uint32_t, const char*> CapabilityTexts[] = {
    {capability::Pressure, " Pressure flag is present."},
    {capability::Width, " Width flag is present."},
    {capability::Height, " Height flag is present."},
    {capability::ContactId, " Contact id flag is present."},
    {capability::ContactMaximum, " Contact max flag is present."},
};

void TraceAxis(oxa::ITracer* tracer, const char* name, const HIDP_VALUE_CAPS& axis) {
    ZORV_TRACE_TO(tracer, Detail) << name << " LogicalMin = " << axis.LogicalMin << " LogicalMax = " << axis.LogicalMax
                                  << " PhysicalMin = " << axis.PhysicalMin << " PhysicalMax = " << axis.PhysicalMax;
}

void TraceConfiguration(oxa::ITracer* tracer, const TouchScreenConfiguration& configuration) {
    ZORV_TRACE_TO(tracer, Detail) << "Touch screen configuration count = " << configuration.count;
    for (const TouchScreen& screen : configuration.screens) {
        ZORV_TRACE_TO(tracer, Detail) << " Device id = " << screen.deviceId;
        if (screen.capabilities & capability::X)
            TraceAxis(tracer, " X:", screen.x);
        if (screen.capabilities & capability::Y)
            TraceAxis(tracer, " Y:", screen.y);
        for (const auto& [flag, text] : CapabilityTexts) {
            if (screen.capabilities & flag) {
                ZORV_TRACE_TO(tracer, Detail) << text;
            }
        }
    }
}

} // namespace

SecureTouch::SecureTouch(oxa::IServiceLocator* locator)
    : Component(locator),
      m_capture(Tracer(), InputCapture::Device::Touch,
                [this](uint8_t state) { return QRT_ZQCaptureFlt_SetCapturingState(Context(), state); }, {}) {}

ResultCode SecureTouch::FinalConstruct() noexcept {
    return Boundary([&] { m_connection = GetDriverConnection(Locator()); });
}

ResultCode OXA_CALL SecureTouch::StartTouchCapture(const ScreenMetrics& metrics, ISecureTouchHandler* handler) {
    if (!handler)
        return result::InvalidArgument;
    // Only a capture that has started calls its handler, and a stop may hold the lock while it waits for the call.
    if (m_capture.IsOnReaderThread())
        return result::AlreadyExists;
    oxa::objptr_t<ISecureTouchHandler> released;
    return Boundary([&] {
        const oxa::CriticalSection::Guard guard(m_controlLock);
        if (m_phase != Phase::Idle)
            return result::AlreadyExists;

        const TouchScreenConfiguration configuration = QueryConfiguration();
        TraceConfiguration(Tracer(), configuration);
        const std::optional<TouchScale> scale = ComputeScale(configuration, metrics);
        if (!scale)
            throw ZorvppException(result::NotReady) << "No usable touch screen";

        m_scale = *scale;
        m_handler = handler;
        oxa::ScopeExit rollBack([&] { released = std::move(m_handler); });
        m_capture.Start(
            [this, called = m_handler.get()](InputCapture::Run& run) { return CaptureThread(run, *called); });
        rollBack.Dismiss();
        m_phase = Phase::Capturing;
        return result::Ok;
    });
}

ResultCode OXA_CALL SecureTouch::StopTouchCapture(ISecureTouchHandler*) {
    // Dropped last: the handler's release may release this object too.
    oxa::objptr_t<ISecureTouchHandler> released;
    return Boundary([&] {
        if (m_capture.IsOnReaderThread())
            throw ZorvppException(result::InvalidState) << "The touch handler cannot stop the capture in a call";
        // A host thread's stop returns once the reader has, even where another stop has switched it off: host threads
        // finish one after another. A thread that calls clients waits for none of them.
        const bool waits = !ClientThreadMark::IsOnCurrentThread();
        std::optional<oxa::CriticalSection::Guard> finishing;
        if (waits)
            finishing.emplace(m_finishLock);
        {
            const oxa::CriticalSection::Guard guard(m_controlLock);
            // One that has not started has no reader to stop, which `Stop` refuses.
            if (m_phase != Phase::Stopped) {
                // The stop is complete once the reader is switched off and its calls have ended.
                const oxa::ScopeExit complete([&] {
                    if (m_phase == Phase::Capturing && !m_capture.HasReader())
                        m_phase = Phase::Stopped;
                });
                m_capture.RequestShutdown();
                m_stopped = m_capture.Stop();
            }
        }
        // Outside the lock, which the handler's call may be waiting for on another thread. The reader may be in that
        // call until it has been waited for, so the handler is kept until then; where no stop has waited, until the
        // destruction. Nothing else touches it once the capture has stopped.
        if (!waits || !m_stopped)
            return;
        m_capture.Finish(*m_stopped);
        m_stopped.reset();
        released = std::move(m_handler);
    });
}

TouchScreenConfiguration SecureTouch::QueryConfiguration() {
    const auto read = [&](void* buffer, uint32_t capacity, uint32_t* returned) {
        return QRT_ZQCaptureFlt_GetConfiguration(Context(), buffer, capacity, returned);
    };
    uint32_t size = 0;
    if (read(nullptr, 0, &size) != qrt::MoreData)
        throw ZorvppException(result::NotReady);

    qrt::ReplyBytes reply;
    ThrowIfFailed(qrt::Fetch(reply, size, read));
    return ParseConfiguration(reply.View());
}

// The driver goes away at every update of the product: its reads then fail until the capture is stopped.
uint32_t SecureTouch::CaptureThread(InputCapture::Run& run, ISecureTouchHandler& handler) {
    qrt::ReplyBytes batch;
    RetryPacing pacing;
    do {
        if (ReadBatch(run, batch, pacing)) {
            pacing.Succeeded();
            DispatchBatch(run, handler, batch.View());
        } else {
            pacing.Pause(run.ShutdownEvent());
        }
    } while (!run.IsShuttingDown());
    return 1;
}

bool SecureTouch::ReadBatch(InputCapture::Run& run, qrt::ReplyBytes& batch, RetryPacing& pacing) {
    uint32_t dataSize = 0;
    uint32_t bytesReturned = 0;
    const auto read = [&](void* buffer, uint32_t capacity, uint32_t* returned) -> qrt::RoundResult {
        // A read that a stop has overtaken comes back as one that the switch-off ended.
        const HRESULT hr = run.ReadOnce([&] { return QRT_ZQCaptureFlt_GetData(Context(), buffer, capacity, returned); })
                               .value_or(HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
        dataSize = capacity;
        bytesReturned = *returned;
        if (hr != qrt::MoreData || capacity >= GrowthLimit)
            return hr;
        ZORV_TRACE(Detail) << "More data detected !";
        return qrt::Again{capacity * 2};
    };
    if (const HRESULT hr = qrt::Fetch(batch, FirstBatchCapacity, read); FAILED(hr)) {
        if (const std::optional<uint32_t> unreported = pacing.Failed(hr)) {
            ZORV_TRACE(Detail) << "QRT_ZQCaptureFlt_GetData failed. bytesReturned = " << bytesReturned
                               << " dataSize = " << dataSize << " res = " << hr
                               << " shutdown = " << (run.IsShuttingDown() ? 1 : 0) << UntracedFailures{*unreported};
        }
        return false;
    }
    ZORV_TRACE(Detail) << "eventsRawSize = " << bytesReturned;
    return true;
}

// Where the screen was touched is the secret that this class guards: no position is ever traced.
void SecureTouch::DispatchBatch(const InputCapture::Run& run, ISecureTouchHandler& handler, oxa::ByteView batch) {
    oxa::ByteReader reader(batch);
    for (uint32_t number = 1; const auto payload = TakePacket(reader); ++number) {
        ZORV_TRACE(Detail) << "packetNum = " << number;
        const auto captured = oxa::ReadAt<CapturedTouchEvent>(*payload);
        if (!captured)
            continue;
        const std::optional<TouchEvent> event = ConvertTouch(*captured, m_scale);
        if (!event) {
            ZORV_TRACE(Detail) << "bad captured event flags " << std::hex << captured->fieldFlags;
        } else if (!run.Caller().Make([&] { Boundary([&] { handler.OnTouch(&*event); }); })) {
            return;
        }
    }
}

} // namespace zorv::secure_touch
