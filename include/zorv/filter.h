#pragma once

// The description of what a client wants to be told about.

#include <zorv/collection.h>
#include <zorv/event.h>

namespace zorv {

/// What the driver does about an event of the filter. It gives the values their meaning.
namespace filter_action {

constexpr uint32_t Action0 = 0;
constexpr uint32_t Action1 = 1;
/// The default of a blocking filter; a non-blocking one refuses it.
constexpr uint32_t AskHandler = 2;
/// The default of a non-blocking filter.
constexpr uint32_t Notify = 3;

} // namespace filter_action

/// One bit for each hour of the week.
constexpr uint32_t WeekHourMaskSize = 21;

/// The times at which a filter applies, as closed ranges of the week's 10080 minutes. Ranges that share a minute are
/// merged. No value is checked. Once there is a range, the filter's hour mask no longer counts.
struct IWeekSchedule : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x65171a0f;
    virtual ResultCode OXA_CALL AddRangeByDayHourMinute(uint8_t day1, uint8_t hour1, uint8_t minute1, uint8_t day2,
                                                        uint8_t hour2, uint8_t minute2) = 0;
    virtual ResultCode OXA_CALL AddRangeByDayMinute(uint8_t day1, uint16_t minuteOfDay1, uint8_t day2,
                                                    uint16_t minuteOfDay2) = 0;
    virtual ResultCode OXA_CALL AddRangeByWeekMinute(uint16_t begin, uint16_t end) = 0;
};

/// An interceptor makes a filter, the client fills it in and submits it. The driver keeps its own copy, so the filter
/// may then be released. One thread at a time may use it. A setter that fails changes nothing.
struct IFilter : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x5e57ca22;
    /// 0 until the filter is submitted.
    virtual ResultCode OXA_CALL GetFilterId(uint32_t* id) = 0;
    virtual ResultCode OXA_CALL GetFunctionId(FunctionID* id) = 0;
    virtual ResultCode OXA_CALL SetFunctionId(const FunctionID* id) = 0;
    /// A `ProcessingType`; `PreProcess` at first.
    virtual ResultCode OXA_CALL GetProcessingType(uint32_t* type) = 0;
    virtual ResultCode OXA_CALL SetProcessingType(uint32_t type) = 0;
    virtual ResultCode OXA_CALL GetTimeout(uint32_t* milliseconds) = 0;
    /// How long the driver waits for a verdict; not 0. A non-blocking filter gives `result::Unexpected`.
    virtual ResultCode OXA_CALL SetTimeout(uint32_t milliseconds) = 0;
    virtual ResultCode OXA_CALL GetAction(uint32_t* action) = 0;
    virtual ResultCode OXA_CALL SetAction(uint32_t action) = 0;
    /// The filter keeps the list's collection. Null takes the list away.
    virtual ResultCode OXA_CALL SetInclusivePidList(IPidList* list) = 0;
    virtual ResultCode OXA_CALL SetExclusivePidList(IPidList* list) = 0;
    /// Adds a condition that the driver interprets. The value is copied.
    virtual ResultCode OXA_CALL AddParameter(uint32_t id, uint32_t kind, uint32_t size, const void* value,
                                             uint32_t mode) = 0;
    /// A filter that was created blocking refuses true with `result::NotSupported`.
    virtual ResultCode OXA_CALL SetNonBlocking(bool value) = 0;
    virtual ResultCode OXA_CALL IsNonBlocking(bool* value) = 0;
    /// All hours are set at first.
    virtual ResultCode OXA_CALL SetWeekHourMask(const uint8_t mask[WeekHourMaskSize]) = 0;
    virtual ResultCode OXA_CALL GetWeekHourMask(uint8_t mask[WeekHourMaskSize]) = 0;
    /// True gives the filter a persistent identifier unless it has one. A blocking filter refuses it with
    /// `result::NotSupported`.
    virtual ResultCode OXA_CALL SetPersistent(bool value) = 0;
    virtual ResultCode OXA_CALL IsPersistent(bool* value) = 0;
    virtual ResultCode OXA_CALL SetFlagBit30(bool value) = 0;
    virtual ResultCode OXA_CALL GetFlagBit30(bool* value) = 0;
    virtual ResultCode OXA_CALL GetSchedule(IWeekSchedule** schedule) = 0;
    /// A persistent filter refuses the zero identifier.
    virtual ResultCode OXA_CALL SetPersistentIdentifier(const oxa::guid_t* id) = 0;
    virtual ResultCode OXA_CALL GetPersistentIdentifier(oxa::guid_t* id) = 0;
    virtual ResultCode OXA_CALL SetFlagBit31(bool value) = 0;
    virtual ResultCode OXA_CALL GetFlagBit31(bool* value) = 0;
    virtual ResultCode OXA_CALL SetFlagBit26(bool value) = 0;
    virtual ResultCode OXA_CALL GetFlagBit26(bool* value) = 0;
    virtual ResultCode OXA_CALL SetOption(uint32_t value) = 0;
    virtual ResultCode OXA_CALL GetOption(uint32_t* value) = 0;
    virtual ResultCode OXA_CALL SetFlagBit28(bool value) = 0;
    virtual ResultCode OXA_CALL GetFlagBit28(bool* value) = 0;
    /// In the place of a pid list; may be null.
    virtual ResultCode OXA_CALL SetInclusivePidCollection(ICollection* collection) = 0;
    virtual ResultCode OXA_CALL SetExclusivePidCollection(ICollection* collection) = 0;
};

// Every filter answers these ids too, with the same slots.

struct IFilter2 : IFilter {
    static constexpr oxa::InterfaceId Id = 0xb059ab0e;
};

struct IFilter3 : IFilter2 {
    static constexpr oxa::InterfaceId Id = 0x57e18609;
};

struct IFilter4 : IFilter3 {
    static constexpr oxa::InterfaceId Id = 0xfa57b695;
};

struct IFilter5 : IFilter4 {
    static constexpr oxa::InterfaceId Id = 0x45890c0b;
};

} // namespace zorv
