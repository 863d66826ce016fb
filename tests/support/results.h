#pragma once

#include "sim/bytes.h"

#include <gtest/gtest.h>

// Result codes and HRESULTs, compared as bit patterns and printed in hexadecimal: `EXPECT_CODE(call, 0x80000046)`.
#define EXPECT_CODE(actual, expected) EXPECT_EQ(Code(actual), Code(expected))
#define ASSERT_CODE(actual, expected) ASSERT_EQ(Code(actual), Code(expected))
#define EXPECT_OK(actual) EXPECT_CODE(actual, 0)
#define ASSERT_OK(actual) ASSERT_CODE(actual, 0)

struct Code {
    explicit Code(uint32_t code) : value(code) {}
    bool operator==(const Code&) const = default;
    friend void PrintTo(Code code, std::ostream* stream) { *stream << "0x" << std::hex << code.value; }

    uint32_t value;
};

namespace sim {

inline void PrintTo(const Bytes& bytes, std::ostream* stream) {
    *stream << bytes;
}

} // namespace sim

/// The bytes of a request: the header of `command`, and then `payload`.
inline sim::Bytes Wire(uint32_t command, const sim::Bytes& payload = {}) {
    return sim::Words({1, command, 0, 0}).Append(payload);
}

/// For comparing with what the driver has seen: `EXPECT_EQ(driver.Requests(), Requests{Wire(0x401)})`.
using Requests = std::vector<sim::Bytes>;
