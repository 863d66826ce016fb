#pragma once

// The records of an event message and of its reply, and the views through which a message is read.

#include <oxa/util/byte_reader.h>
#include <zorv/event.h>

/// One for each filter that accepted the event. Its position among them is its indication index.
struct EventFilterRecord {
    static constexpr uint32_t ProcessingTypeFlag = 0x1;
    static constexpr uint32_t PresetVerdictFlag = 0x100000;

    uint32_t m_Size;
    uint32_t m_AppId;
    uint32_t m_FilterId;
    uint32_t m_Flags;
    uint32_t m_Extra;
    uint32_t m_ParamsOffset; ///< from the start of this record
    uint32_t m_ParamCount;
    uint32_t m_PresetVerdict;
};
static_assert(sizeof(EventFilterRecord) == 32);

/// The head of a parameter; its value follows, and then, without padding, the next one.
struct EventParameter {
    /// The record has four bytes of room for its value, whatever `m_Size` says.
    static constexpr uint32_t FixedSizeFlag = 0x1;
    /// In the list of a filter record, only parameters with this flag count.
    static constexpr uint32_t PresentFlag = 0x2;

    uint32_t m_Size;
    uint32_t m_Id;
    uint32_t m_Flags;
};
static_assert(sizeof(EventParameter) == 12);

/// Opens a verdict or pre-verdict. One `ReplyVerdictEntry` for each filter record follows.
struct QRTIF_MULREPLY_EVENT_HDR {
    uint32_t m_Size; ///< with all entries, valid or not
    uint32_t m_DrvPortLocalMark;
    uint32_t m_Count; ///< of the valid entries
    uint32_t m_CurrentIndex;
};
static_assert(sizeof(QRTIF_MULREPLY_EVENT_HDR) == 16);

namespace ReplyVerdictFlags {
constexpr uint32_t Pend = 0x1;
constexpr uint32_t Allow = 0x2;
constexpr uint32_t Deny = 0x4;
/// The thread that sends the reply comes back as the event's originator.
constexpr uint32_t Impersonate = 0x80;
constexpr uint32_t TargetVerdict = 0x1000;
} // namespace ReplyVerdictFlags

struct ReplyVerdictEntry {
    uint32_t m_Size;
    uint32_t m_Flags;
    uint32_t m_Value; ///< the time-out of `ReplyVerdictFlags::Pend`, in milliseconds
    uint32_t m_Reserved[3];
};
static_assert(sizeof(ReplyVerdictEntry) == 24);

namespace qrt {

struct Parameter {
    EventParameter head;
    /// Nothing for a fixed-size record whose `m_Size` reaches beyond the message.
    std::optional<oxa::ByteView> value;
};

/// The parameters of a blocking event, a non-blocking event or a plain client's message. It never reads outside its
/// bytes, which somebody else owns.
class ParameterList {
public:
    ParameterList() noexcept = default;
    /// The list begins at `offset`, and may reach to the end of `bytes`. The offset of an empty list is ignored.
    ParameterList(oxa::ByteView bytes, uint64_t offset, uint32_t count) noexcept;

    /// Takes the first parameter off this list. Nothing at its end, or at a record that leaves the bytes.
    std::optional<Parameter> Next() noexcept;

    /// Whether all records lie inside the bytes.
    bool IsWhole() const noexcept;

    /// The value of the first parameter that has `id` and all of `requiredFlags`. `result::NotFound`, and
    /// `result::InvalidSize` for a value that leaves the bytes, write nothing.
    oxa::ResultCode Find(uint32_t id, oxa::ByteView& value, uint32_t requiredFlags = 0) const noexcept;

private:
    oxa::ByteView m_rest;
    uint32_t m_count = 0;
};

struct FilterRecord {
    EventFilterRecord head;
    ParameterList parameters;
};

/// The filter records of a message, with the same guarantee.
class FilterRecordList {
public:
    FilterRecordList() noexcept = default;
    /// `message` begins with its header; one too short for that has no records.
    explicit FilterRecordList(oxa::ByteView message) noexcept;

    /// Takes the first record off this list. Nothing at its end, or at a record that is shorter than its head or
    /// leaves the message.
    std::optional<FilterRecord> Next() noexcept;

    /// Whether all records, and their parameters, lie inside the message.
    bool IsWhole() const noexcept;

private:
    oxa::ByteView m_rest;
    uint32_t m_count = 0;
};

/// The message of a blocking event, all of whose records have been found to lie inside it. Somebody else owns the
/// bytes. One that was not parsed has a header of zeros.
class EventMessage {
public:
    /// `bytes` may be longer than the message. Nothing when it is malformed.
    static std::optional<EventMessage> Parse(oxa::ByteView bytes) noexcept;

    const QRTIF_MULEVENT_HDR& Header() const noexcept { return m_header; }
    zorv::FunctionID Function() const noexcept { return {m_header.m_HookId, m_header.m_Major, m_header.m_Minor}; }
    oxa::ByteView Bytes() const noexcept { return m_bytes; }

    /// The parameters that all filters see.
    ParameterList Parameters() const noexcept { return {m_bytes, m_header.m_ParamsOffset, m_header.m_ParamCount}; }

    uint32_t FilterCount() const noexcept { return m_header.m_FilterRecordCount; }
    FilterRecordList FilterRecords() const noexcept { return FilterRecordList(m_bytes); }
    /// Walks to the record. One beyond the last is all zeros and has no parameters.
    FilterRecord FilterRecordAt(uint32_t index) const noexcept;

private:
    QRTIF_MULEVENT_HDR m_header = {};
    oxa::ByteView m_bytes;
};

} // namespace qrt
