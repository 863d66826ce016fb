#pragma once

#include "sim/bytes.h"

namespace sim {

/// States an event: `Event(3, 0).Process(1234).Name(0x55, L"\\Device\\HarddiskVolume1\\a.txt")`.
struct Event {
    struct Parameter {
        uint32_t id;
        Bytes value;
        uint32_t flags = 0; ///< 0x1 pads the value to four bytes; a filter's own parameter counts only with 0x2
    };

    struct FilterRecord {
        uint32_t appId;
        uint32_t filterId;
        uint32_t flags = 1; ///< bit 0 is the processing type; 0x100000 brings in `presetVerdict`
        uint32_t extra = 0;
        uint32_t presetVerdict = 0;
        std::vector<Parameter> parameters = {};
    };

    /// Parameter 0x309 is this plus the event's mark.
    static constexpr uint64_t FirstEventId = 0x1'0000'0000;

    Event(uint32_t hookId, uint32_t major, uint32_t minor = 0) : hookId(hookId), major(major), minor(minor) {}

    Event& Process(uint64_t id);
    Event& Thread(uint64_t id);
    Event& With(uint32_t id, Bytes value, uint32_t flags = 0);
    Event& Word(uint32_t id, uint32_t value) { return With(id, Words({value}), 0x1); }
    Event& Name(uint32_t id, std::wstring_view name) { return With(id, Bytes().TerminatedText(name)); }
    /// Leaves out the parameter 0x309 that every event otherwise gets first.
    Event& WithoutId();
    /// Names a filter, known or not. An event that names none goes to those that match it.
    Event& For(FilterRecord record);
    /// Fills the message up with a pattern; above 1080 bytes it is a long one. The records come last.
    Event& PaddedTo(uint32_t size);

    /// The kernel name of the file: parameter 0x55, else 0x0b. Empty without one.
    std::wstring FileName() const;
    /// The message of a blocking event.
    Bytes Encode(uint32_t mark) const;
    /// The record of a non-blocking event for one filter. A mark of 0 is left out, and so is an application id of 0.
    Bytes EncodeLogged(const FilterRecord& filter, uint64_t mark) const;

    uint32_t hookId;
    uint32_t major;
    uint32_t minor;
    uint64_t processId = 0x1234;
    uint64_t threadId = 0x5678;
    bool hasId = true;
    uint32_t paddedSize = 0;
    std::vector<Parameter> parameters;
    std::vector<FilterRecord> filters;
};

} // namespace sim
