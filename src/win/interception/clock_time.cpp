#include "interception/clock_time.h"

#include <oxa/system/datetime.h>

namespace zorv {

oxa::TraceStream& operator<<(oxa::TraceStream& stream, ClockTime time) noexcept {
    namespace datetime = oxa::datetime;

    stream << std::dec;
    try {
        return stream << datetime::GetLocalHour(time.instant) << ":" << datetime::GetLocalMinute(time.instant) << ":"
                      << datetime::GetLocalSecond(time.instant) << ":" << datetime::GetMilliseconds(time.instant);
    } catch (...) {
        return stream << "?";
    }
}

} // namespace zorv
