#pragma once

// The clock and the calendar. A Windows conversion that fails is thrown as `TimeSystemError`.

#include <oxa/rtl/exception.h>
#include <oxa/rtl/types.h>

#include <windows.h>

namespace oxa::datetime {

/// Takes its code from the thread's last error.
class TimeSystemError : public SystemException {
public:
    explicit TimeSystemError(const wchar_t* message, std::source_location where = std::source_location::current())
        : TimeSystemError(LastErrorToResult(), message, where) {}

    const char* what() const noexcept override { return "TimeSystemError"; }

private:
    TimeSystemError(ResultCode code, const wchar_t* message, std::source_location where)
        : SystemException(code, message, where) {}
};

datetime_t Now() noexcept;
datetime_t ToFileTime(const SYSTEMTIME& time);
SYSTEMTIME ToSystemTime(datetime_t instant);

bool IsLeapYear(int32_t year) noexcept;
/// `month` counts from 0; a month above 11 has no days.
uint32_t GetDaysInMonth(uint32_t month, int32_t year) noexcept;

/// The wall-clock time at which a day-of-week rule of TIME_ZONE_INFORMATION applies in `year`.
datetime_t GetTransitionInstant(uint16_t year, const SYSTEMTIME& rule);

/// UTC less local time, in minutes. `daylight` asks for daylight rules to be applied, and answers whether the
/// instant is in daylight time.
int64_t GetZoneBias(uint16_t year, datetime_t instant, bool& daylight);

SYSTEMTIME ToLocalSystemTime(datetime_t instant, bool& daylight);
uint32_t GetLocalHour(datetime_t instant);
uint32_t GetLocalMinute(datetime_t instant);
uint32_t GetLocalSecond(datetime_t instant);
uint32_t GetMilliseconds(datetime_t instant) noexcept;

} // namespace oxa::datetime
