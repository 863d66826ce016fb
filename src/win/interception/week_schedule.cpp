#include "interception/week_schedule.h"

#include <algorithm>
#include <cstring>

namespace zorv {
namespace {

constexpr uint16_t MinutesPerHour = 60;
constexpr uint16_t MinutesPerDay = 24 * MinutesPerHour;
constexpr uint16_t MinutesPerWeek = 7 * MinutesPerDay;
constexpr uint8_t AllHours = 0xff;

// A block begins with its size in bytes and its type.
constexpr uint32_t HourMaskBlock = 1;
constexpr uint32_t RangeBlock = 2;

} // namespace

WeekSchedule::WeekSchedule(oxa::IServiceLocator* locator) : Component(locator) {
    m_hourMask.fill(AllHours);
}

ResultCode OXA_CALL WeekSchedule::AddRangeByDayHourMinute(uint8_t day1, uint8_t hour1, uint8_t minute1, uint8_t day2,
                                                          uint8_t hour2, uint8_t minute2) {
    return AddRangeByDayMinute(day1, hour1 * MinutesPerHour + minute1, day2, hour2 * MinutesPerHour + minute2);
}

ResultCode OXA_CALL WeekSchedule::AddRangeByDayMinute(uint8_t day1, uint16_t minuteOfDay1, uint8_t day2,
                                                      uint16_t minuteOfDay2) {
    return AddRangeByWeekMinute(day1 * MinutesPerDay + minuteOfDay1, day2 * MinutesPerDay + minuteOfDay2);
}

ResultCode OXA_CALL WeekSchedule::AddRangeByWeekMinute(uint16_t begin, uint16_t end) {
    return AddRange({begin, end});
}

void WeekSchedule::SetHourMask(const uint8_t* mask) noexcept {
    std::copy_n(mask, m_hourMask.size(), m_hourMask.begin());
}

void WeekSchedule::GetHourMask(uint8_t* mask) const noexcept {
    std::ranges::copy(m_hourMask, mask);
}

std::vector<uint32_t> WeekSchedule::BuildDriverBlock() const {
    return m_ranges.empty() ? BuildHourMaskBlock() : BuildRangeBlock();
}

ResultCode WeekSchedule::AddRange(MinuteRange range) noexcept {
    return Boundary([&] {
        // Once a range was absorbed there is room for the new one, so a failure leaves the list as it was.
        for (auto held = m_ranges.begin(); held != m_ranges.end();) {
            if (held->Intersects(range)) {
                range = {std::min(range.begin, held->begin), std::max(range.end, held->end)};
                held = m_ranges.erase(held);
            } else {
                ++held;
            }
        }
        m_ranges.push_back(range);
    });
}

std::vector<uint32_t> WeekSchedule::BuildHourMaskBlock() const {
    constexpr uint32_t Size = 32;

    if (std::ranges::all_of(m_hourMask, [](uint8_t hours) { return hours == AllHours; }))
        return {};
    std::vector<uint32_t> block = {Size, HourMaskBlock};
    const size_t head = block.size();
    block.resize(Size / sizeof(uint32_t));
    std::memcpy(&block[head], m_hourMask.data(), m_hourMask.size());
    return block;
}

std::vector<uint32_t> WeekSchedule::BuildRangeBlock() const {
    if (m_ranges.front() == MinuteRange{0, MinutesPerWeek})
        return {};
    std::vector<uint32_t> block = {0, RangeBlock, m_ranges.size(), 0};
    for (const MinuteRange range : m_ranges)
        block.insert(block.end(), {range.begin, range.end});
    block.front() = block.size() * sizeof(uint32_t);
    return block;
}

} // namespace zorv
