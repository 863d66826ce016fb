#include "interception/event_life.h"

#include "interception/clock_time.h"
#include "utils/trace.h"

#include <oxa/system/datetime.h>

namespace zorv {
namespace {

void TraceCalls(oxa::ITracer* tracer, uint64_t eventId, const char* label, const HandlerTimingRing& ring) noexcept {
    for (uint32_t number = 0; const HandlerTimingRing::Entry& call : ring.Entries()) {
        for (const auto& [edge, time] : {std::pair(" start: ", call.start), std::pair(" end: ", call.end)}) {
            ZORV_TRACE_TO(tracer, Warning)
                << " event id = " << eventId << label << number << " app id = " << call.id.appId
                << " filter id = " << call.id.filterId << edge << ClockTime{time};
        }
        ++number;
    }
}

} // namespace

void HandlerTimingRing::Begin(const FilterInfo& filter) noexcept {
    m_entries[m_index].start = oxa::datetime::Now();
    m_entries[m_index].id = filter.id;
}

void HandlerTimingRing::End(oxa::ITracer* tracer) noexcept {
    m_entries[m_index].end = oxa::datetime::Now();
    if (++m_index == m_entries.size()) {
        ZORV_TRACE_TO(tracer, Warning) << "currIndex == 32";
        m_index = 0;
    }
}

void EventLife::Arrive() noexcept {
    arrived = lastPended = oxa::datetime::Now();
    handlers.Clear();
    postponedHandlers.Clear();
}

void EventLife::Trace(oxa::ITracer* tracer, const qrt::EventMessage& message, uint64_t eventId) const noexcept {
    const QRTIF_MULEVENT_HDR& header = message.Header();
    ZORV_TRACE_TO(tracer, Warning) << "TraceEventLife:  event id = " << eventId << std::hex
                                   << " event hook id = " << header.m_HookId << " event major code = " << header.m_Major
                                   << " event minor code = " << header.m_Minor << " pid = " << header.m_ProcessId
                                   << " tid = " << header.m_ThreadId
                                   << " PortLocalDrvMark = " << header.m_DrvPortLocalMark
                                   << " QRT_AgGetSingleMessage started at : " << ClockTime{fetchStarted}
                                   << " end at : " << ClockTime{fetchEnded}
                                   << " event time arrived (backend recycle) = " << ClockTime{arrived};
    ZORV_TRACE_TO(tracer, Warning) << " event id = " << eventId
                                   << " event last time pended = " << ClockTime{lastPended};
    TraceCalls(tracer, eventId, " event handler num = ", handlers);
    TraceCalls(tracer, eventId, " postponed event handler num = ", postponedHandlers);
}

} // namespace zorv
