#include <oxa/system/datetime.h>

namespace oxa::datetime {
namespace {

constexpr uint64_t TicksPerMillisecond = 10'000;
constexpr int64_t TicksPerMinute = 600'000'000;
constexpr int DaysPerWeek = 7;
constexpr WORD LastWeek = 5;

SYSTEMTIME LocalTimeOf(datetime_t instant) {
    bool daylight = false;
    return ToLocalSystemTime(instant, daylight);
}

int DaysFromTo(int weekday, int laterWeekday) {
    return (laterWeekday - weekday + DaysPerWeek) % DaysPerWeek;
}

} // namespace

datetime_t Now() noexcept {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return {now.dwLowDateTime, now.dwHighDateTime};
}

datetime_t ToFileTime(const SYSTEMTIME& time) {
    FILETIME converted;
    if (!SystemTimeToFileTime(&time, &converted))
        throw TimeSystemError(L"Cannot convert system time to file time");
    return {converted.dwLowDateTime, converted.dwHighDateTime};
}

SYSTEMTIME ToSystemTime(datetime_t instant) {
    const FILETIME time = {instant.low, instant.high};
    SYSTEMTIME converted;
    if (!FileTimeToSystemTime(&time, &converted))
        throw TimeSystemError(L"Cannot convert a file time to system time format");
    return converted;
}

bool IsLeapYear(int32_t year) noexcept {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint32_t GetDaysInMonth(uint32_t month, int32_t year) noexcept {
    const uint32_t days[] = {31, IsLeapYear(year) ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month < std::size(days) ? days[month] : 0;
}

datetime_t GetTransitionInstant(uint16_t year, const SYSTEMTIME& rule) {
    const bool fromMonthsEnd = rule.wDay >= LastWeek;

    SYSTEMTIME time = {};
    time.wYear = year;
    time.wMonth = rule.wMonth;
    time.wHour = rule.wHour;
    time.wDay = fromMonthsEnd ? GetDaysInMonth(rule.wMonth - 1, year) : 1;

    const int weekday = ToSystemTime(ToFileTime(time)).wDayOfWeek;
    if (fromMonthsEnd)
        time.wDay -= DaysFromTo(rule.wDayOfWeek, weekday);
    else
        time.wDay += DaysFromTo(weekday, rule.wDayOfWeek) + DaysPerWeek * (rule.wDay - 1);
    return ToFileTime(time);
}

int64_t GetZoneBias(uint16_t year, datetime_t instant, bool& daylight) {
    const bool applyRules = std::exchange(daylight, false);

    TIME_ZONE_INFORMATION zone;
    const DWORD kind = GetTimeZoneInformation(&zone);
    if (kind > TIME_ZONE_ID_DAYLIGHT)
        throw TimeSystemError(L"Cannot get timezone information");
    if (kind == TIME_ZONE_ID_UNKNOWN || !applyRules)
        return zone.Bias;

    const uint64_t standardStart = GetTransitionInstant(year, zone.StandardDate).Ticks();
    const uint64_t daylightStart = GetTransitionInstant(year, zone.DaylightDate).Ticks();
    const bool begun = daylightStart < instant.Ticks();
    const bool notEnded = instant.Ticks() < standardStart;
    // South of the equator the daylight period spans the new year.
    daylight = daylightStart <= standardStart ? begun && notEnded : begun || notEnded;
    return int64_t{zone.Bias} + (daylight ? zone.DaylightBias : zone.StandardBias);
}

SYSTEMTIME ToLocalSystemTime(datetime_t instant, bool& daylight) {
    daylight = true;
    const int64_t bias = GetZoneBias(ToSystemTime(instant).wYear, instant, daylight);
    return ToSystemTime(datetime_t(instant.Ticks() - bias * TicksPerMinute));
}

uint32_t GetLocalHour(datetime_t instant) {
    return LocalTimeOf(instant).wHour;
}

uint32_t GetLocalMinute(datetime_t instant) {
    return LocalTimeOf(instant).wMinute;
}

uint32_t GetLocalSecond(datetime_t instant) {
    return LocalTimeOf(instant).wSecond;
}

uint32_t GetMilliseconds(datetime_t instant) noexcept {
    return static_cast<uint32_t>(instant.Ticks() / TicksPerMillisecond % 1000);
}

} // namespace oxa::datetime
