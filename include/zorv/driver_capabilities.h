#pragma once

// Facts about the driver and a few of its requests, for components that do not link the driver client.
// Any thread may call both.

#include <zorv/result.h>

namespace zorv {

/// `class_id::DriverCapabilities`. It needs no driver connection.
struct IDriverCapabilities : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x5d3cdf15;
    /// Always 0x02080000.
    virtual ResultCode OXA_CALL GetValue(uint32_t* value) = 0;
    /// The features that this process may rely on: 0x5b, but 0x53 under WOW64 on Windows 6.2 and on failure.
    virtual ResultCode OXA_CALL GetFeatureMask(uint64_t& mask) const = 0;
};

/// `class_id::DriverRequestSet`. Each operation is the request of its number; failures are not traced. All but the
/// first two refuse the value 0.
struct IDriverRequestSet : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x45f15fe9;
    virtual ResultCode OXA_CALL SendValue15(uint32_t value) = 0;
    virtual ResultCode OXA_CALL SendValue16(uint32_t value) = 0;
    /// A value that the driver does not know is a success with `*known` false.
    virtual ResultCode OXA_CALL TestValue9(uint32_t value, bool* known) = 0;
    /// Only a `flag` of exactly 1 counts as set.
    virtual ResultCode OXA_CALL SendFlagged52(int32_t value, uint8_t flag) = 0;
    virtual ResultCode OXA_CALL SendFlagged53(int32_t value, uint8_t flag) = 0;
    virtual ResultCode OXA_CALL TestValue44(uint32_t value, bool* known) = 0;
};

} // namespace zorv
