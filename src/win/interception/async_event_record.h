#pragma once

#include "driver_client/event_message.h"

#include <zorv/result.h>

namespace zorv {

/// Opens the driver's record of a non-blocking event, in a batch and in the offline log. The parameters follow.
struct AsyncEventRecord {
    uint32_t m_DrvMark; ///< only traced: the mark to acknowledge is a parameter
    uint32_t m_Size;    ///< with the parameters
    FunctionID m_Function;
    uint32_t m_FilterId;
    uint32_t m_FilterFlags;
    uint32_t m_FilterWord;
    uint32_t m_ProcessId;
    uint32_t m_ThreadId;
    uint32_t m_ParamCount;
};
static_assert(sizeof(AsyncEventRecord) == 44);

/// One whole record in bytes that somebody else owns. One that was not parsed is empty.
class AsyncRecordView {
public:
    /// The record that `rest` begins with. Throws `result::InvalidSize` when it is shorter than its head or longer
    /// than `rest`: nothing behind it can then be found.
    static AsyncRecordView Parse(oxa::ByteView rest);

    const AsyncEventRecord& Head() const noexcept { return m_head; }
    oxa::ByteView Bytes() const noexcept { return m_bytes; }
    qrt::ParameterList Parameters() const noexcept { return {m_bytes, sizeof m_head, m_head.m_ParamCount}; }

    /// A parameter that leaves the record is not found.
    std::optional<oxa::ByteView> FindParameter(uint32_t id) const noexcept;
    /// 0 when there is none.
    uint64_t Mark() const noexcept;

private:
    AsyncEventRecord m_head = {};
    oxa::ByteView m_bytes;
};

} // namespace zorv
