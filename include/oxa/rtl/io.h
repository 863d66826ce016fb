#pragma once

#include <oxa/rtl/object.h>

namespace oxa {

enum class SeekOrigin : uint32_t {
    Begin = 0,
    Current = 1,
    End = 2,
};

/// A stream of bytes with one position, which one thread at a time may move. An operation that the stream does not
/// have answers `result::NotSupported`. A failure leaves the out arguments and the position as they were.
struct IIO : IObject {
    static constexpr InterfaceId Id = 10;
    /// Fewer bytes than asked for, or none, is success.
    virtual ResultCode OXA_CALL Read(void* buffer, uint32_t size, uint32_t& read) = 0;
    virtual ResultCode OXA_CALL Write(const void* buffer, uint32_t size, uint32_t& written) = 0;
    /// `position` may be null. An unknown origin gives `result::InvalidArgument`.
    virtual ResultCode OXA_CALL Seek(SeekOrigin origin, int64_t offset, uint64_t* position) = 0;
    virtual ResultCode OXA_CALL GetPosition(uint64_t& position) = 0;
    virtual ResultCode OXA_CALL GetSize(uint64_t& size) = 0;
    virtual ResultCode OXA_CALL SetSize(uint64_t size) = 0;
    virtual ResultCode OXA_CALL Flush() = 0;
};

// The words with which a file is opened. They are the framework's own: not all have the values of Windows.

namespace io_access {
constexpr uint32_t Read = 0x1;
constexpr uint32_t Write = 0x2;
constexpr uint32_t Delete = 0x4;
constexpr uint32_t Execute = 0x10;
constexpr uint32_t WriteAttributes = 0x100;
} // namespace io_access

namespace io_share {
constexpr uint32_t Read = 0x1;
constexpr uint32_t Write = 0x2;
constexpr uint32_t Delete = 0x4;
} // namespace io_share

namespace io_disposition {
constexpr uint32_t CreateAlways = 1;
constexpr uint32_t CreateNew = 2;
constexpr uint32_t OpenAlways = 3;
constexpr uint32_t OpenExisting = 4;
constexpr uint32_t TruncateExisting = 5;
} // namespace io_disposition

/// The low byte of the flags word.
namespace io_attribute {
constexpr uint32_t ReadOnly = 0x1;
constexpr uint32_t Hidden = 0x2;
constexpr uint32_t System = 0x4;
constexpr uint32_t Archive = 0x20;
constexpr uint32_t Normal = 0x80;
} // namespace io_attribute

} // namespace oxa
