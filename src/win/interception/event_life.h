#pragma once

// When things happened to a blocking event. It is traced only when something has gone wrong.

#include "driver_client/event_message.h"
#include "interception/filter_info.h"

#include <oxa/rtl/host_services.h>
#include <oxa/rtl/types.h>

#include <array>

namespace zorv {

constexpr oxa::datetime_t TimeNotSet(UINT64_MAX);

/// The handler calls of one message. When it is full it starts again.
class HandlerTimingRing {
public:
    struct Entry {
        oxa::datetime_t start = TimeNotSet;
        oxa::datetime_t end = TimeNotSet;
        CompoundFilterId id;
    };

    void Clear() noexcept { m_index = 0; }
    void Begin(const FilterInfo& filter) noexcept;
    void End(oxa::ITracer* tracer) noexcept;

    std::span<const Entry> Entries() const noexcept { return std::span(m_entries).first(m_index); }

private:
    std::array<Entry, 32> m_entries;
    uint16_t m_index = 0;
};

struct EventLife {
    /// A new message has been taken.
    void Arrive() noexcept;
    void Trace(oxa::ITracer* tracer, const qrt::EventMessage& message, uint64_t eventId) const noexcept;

    oxa::datetime_t fetchStarted = TimeNotSet;
    oxa::datetime_t fetchEnded = TimeNotSet;
    oxa::datetime_t arrived = TimeNotSet;
    oxa::datetime_t lastPended = TimeNotSet;
    HandlerTimingRing handlers;
    HandlerTimingRing postponedHandlers;
};

} // namespace zorv
