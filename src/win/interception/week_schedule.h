#pragma once

#include "utils/component.h"

#include <zorv/filter.h>

#include <array>
#include <vector>

namespace zorv {

/// The times of the week at which a filter applies: minute ranges or, while there are none, a mask of hours.
class WeekSchedule : public Component<IWeekSchedule> {
public:
    explicit WeekSchedule(oxa::IServiceLocator* locator);

    ResultCode OXA_CALL AddRangeByDayHourMinute(uint8_t day1, uint8_t hour1, uint8_t minute1, uint8_t day2,
                                                uint8_t hour2, uint8_t minute2) override;
    ResultCode OXA_CALL AddRangeByDayMinute(uint8_t day1, uint16_t minuteOfDay1, uint8_t day2,
                                            uint16_t minuteOfDay2) override;
    ResultCode OXA_CALL AddRangeByWeekMinute(uint16_t begin, uint16_t end) override;

    void SetHourMask(const uint8_t* mask) noexcept;
    void GetHourMask(uint8_t* mask) const noexcept;

    /// The schedule's part of the filter-add request. Empty for a schedule that covers the whole week.
    std::vector<uint32_t> BuildDriverBlock() const;

private:
    /// Both ends belong to the range.
    struct MinuteRange {
        bool Contains(uint16_t minute) const noexcept { return begin <= minute && minute <= end; }
        bool Intersects(MinuteRange other) const noexcept {
            return Contains(other.begin) || Contains(other.end) || (other.begin < begin && other.end > end);
        }
        bool operator==(const MinuteRange&) const = default;

        uint16_t begin;
        uint16_t end;
    };

    ResultCode AddRange(MinuteRange range) noexcept;
    std::vector<uint32_t> BuildHourMaskBlock() const;
    std::vector<uint32_t> BuildRangeBlock() const;

    std::array<uint8_t, WeekHourMaskSize> m_hourMask;
    std::vector<MinuteRange> m_ranges;
};

} // namespace zorv
