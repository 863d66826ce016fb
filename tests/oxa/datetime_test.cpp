#include "support/results.h"

#include "sim/windows/import_replacement.h"

#include <oxa/system/datetime.h>

namespace {

using namespace oxa::datetime;

constexpr WORD Sunday = 0;

oxa::datetime_t At(WORD year, WORD month, WORD day, WORD hour) {
    return ToFileTime({year, month, 0, day, hour, 0, 0, 0});
}

SYSTEMTIME Rule(WORD month, WORD week, WORD hour) {
    return {0, month, Sunday, week, hour, 0, 0, 0};
}

TEST(DateTimeTest, ARuleNamesTheNthOrTheLastWeekdayOfItsMonth) {
    EXPECT_EQ(GetTransitionInstant(2021, Rule(10, 5, 3)), At(2021, 10, 31, 3));
    EXPECT_EQ(GetTransitionInstant(2020, Rule(10, 5, 3)), At(2020, 10, 25, 3));
    EXPECT_EQ(GetTransitionInstant(2004, Rule(2, 5, 0)), At(2004, 2, 29, 0));
    EXPECT_EQ(GetTransitionInstant(2020, Rule(3, 2, 2)), At(2020, 3, 8, 2));
    EXPECT_THROW(GetTransitionInstant(2020, Rule(0, 5, 0)), TimeSystemError);
}

TEST(DateTimeTest, DaylightTimeAppliesInBothHemispheres) {
    TIME_ZONE_INFORMATION zone = {};
    DWORD kind = TIME_ZONE_ID_STANDARD;
    const auto zones = SIM_REPLACE(sim::ThisProgram(), GetTimeZoneInformation, [&](auto, TIME_ZONE_INFORMATION* out) {
        *out = zone;
        SetLastError(ERROR_ACCESS_DENIED);
        return kind;
    });
    zone.Bias = -120;
    zone.DaylightBias = -60;

    zone.DaylightDate = Rule(3, 5, 2);
    zone.StandardDate = Rule(10, 5, 3);
    EXPECT_EQ(GetLocalHour(At(2021, 1, 15, 12)), 14u);
    EXPECT_EQ(GetLocalHour(At(2021, 7, 15, 12)), 15u);
    EXPECT_EQ(GetLocalHour(At(2021, 3, 28, 2)), 4u) << "the instant of the change is standard time";

    std::swap(zone.DaylightDate, zone.StandardDate);
    EXPECT_EQ(GetLocalHour(At(2021, 1, 15, 12)), 15u);
    EXPECT_EQ(GetLocalHour(At(2021, 7, 15, 12)), 14u);
    EXPECT_EQ(GetLocalHour(At(2021, 12, 15, 12)), 15u);

    kind = TIME_ZONE_ID_UNKNOWN;
    EXPECT_EQ(GetLocalHour(At(2021, 1, 15, 12)), 14u);

    kind = TIME_ZONE_ID_INVALID;
    try {
        GetLocalHour(Now());
        ADD_FAILURE();
    } catch (const TimeSystemError& error) {
        EXPECT_CODE(error.Code(), 0x80000045);
    }
}

} // namespace
