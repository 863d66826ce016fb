#pragma once

#include <oxa/rtl/trace.h>
#include <oxa/rtl/types.h>

namespace zorv {

/// An instant in a trace: local "hour:minute:second:millisecond". It leaves the stream decimal.
struct ClockTime {
    oxa::datetime_t instant;
};

oxa::TraceStream& operator<<(oxa::TraceStream& stream, ClockTime time) noexcept;

} // namespace zorv
