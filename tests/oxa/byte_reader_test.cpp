#include "sim/windows/guard_page.h"

#include <oxa/util/byte_reader.h>

#include <gtest/gtest.h>

namespace {

using namespace oxa;

TEST(ByteReaderTest, NothingIsReadBeyondTheBytes) {
    const sim::GuardedBytes bytes(sim::Hex("07 41004200 43"));

    ByteReader reader(bytes.View());
    EXPECT_EQ(reader.Read<uint8_t>(), 7);
    EXPECT_FALSE(reader.Read<uint64_t>());
    EXPECT_FALSE(reader.Take(uint64_t{1} << 32));
    EXPECT_EQ(ReadText(reader.Rest()), L"AB");
    EXPECT_EQ(reader.Read<uint32_t>(), 0x00420041u);

    EXPECT_FALSE(Slice(bytes.View(), 2, 0xffffffff));
    EXPECT_FALSE(Slice(bytes.View(), 7));
    EXPECT_TRUE(Slice(bytes.View(), 6).value().empty());
}

TEST(ByteReaderTest, ASumThatWrapsIsNoSum) {
    EXPECT_EQ(CheckedSum(0xfffffff0u, 7, 8), 0xffffffffu);
    EXPECT_FALSE(CheckedSum(0xfffffff0u, 16, 8));
    EXPECT_FALSE(CheckedSum(4, uint64_t{8} * 0x20000000));
}

} // namespace
