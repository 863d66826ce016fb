#include "support/results.h"

#include "driver_client/event_message.h"
#include "sim/driver/event.h"
#include "sim/windows/guard_page.h"

namespace {

using sim::Bytes;
using sim::Hex;
using sim::Words;

/// The value, or else the code.
Bytes Find(const qrt::ParameterList& list, uint32_t id, uint32_t requiredFlags = 0) {
    oxa::ByteView value;
    const oxa::ResultCode code = list.Find(id, value, requiredFlags);
    return code == 0 ? Bytes(value) : Words({static_cast<uint32_t>(code)});
}

/// One common parameter of 14 bytes at 52, a record with one parameter at 66, and a bare record at 114.
Bytes TwoFilters() {
    return sim::Event(3, 0)
        .WithoutId()
        .With(7, Hex("aabb"))
        .For({.appId = 1, .filterId = 10, .parameters = {{8, Words({80}), 2}}})
        .For({.appId = 2, .filterId = 20})
        .Encode(1);
}

TEST(ParameterListTest, StepsByTheRecordsFormAndTakesTheFirstMatch) {
    const sim::GuardedBytes bytes(Hex("02000000 01000000 01000000 aabb0000"    // fixed size: 16 bytes
                                      "02000000 02000000 00000000 ccdd"        // 14 bytes
                                      "01000000 02000000 02000000 ee"          // the same id, marked present
                                      "06000000 03000000 01000000 01020304"    // reaches into the next record
                                      "05000000 04000000 01000000 05060708")); // reaches beyond the bytes
    const qrt::ParameterList list(bytes.View(), 0, 5);

    EXPECT_TRUE(list.IsWhole());
    EXPECT_EQ(Find(list, 1), Hex("aabb"));
    EXPECT_EQ(Find(list, 2), Hex("ccdd"));
    EXPECT_EQ(Find(list, 2, 2), Hex("ee"));
    EXPECT_EQ(Find(list, 1, 2), Words({0x8000004c}));
    EXPECT_EQ(Find(list, 3), Hex("01020304 0500"));
    EXPECT_EQ(Find(list, 4), Words({0x8000005c}));
    EXPECT_EQ(Find({bytes.View(), 0, 1}, 2), Words({0x8000004c})) << "the count ends the list";
}

TEST(EventMessageTest, GivesEachFilterItsRecordAndParameters) {
    const sim::GuardedBytes bytes(TwoFilters());
    const auto message = qrt::EventMessage::Parse(bytes.View());

    ASSERT_TRUE(message);
    EXPECT_EQ(Find(message->Parameters(), 7), Hex("aabb"));
    EXPECT_EQ(Find(message->FilterRecordAt(0).parameters, 8), Words({80}));
    EXPECT_EQ(message->FilterRecordAt(1).head.m_FilterId, 20u);
    EXPECT_EQ(Find(message->FilterRecordAt(1).parameters, 8), Words({0x8000004c}));
    EXPECT_EQ(message->FilterRecordAt(2).head.m_FilterId, 0u);
}

TEST(EventMessageTest, RefusesWhatLeavesTheMessage) {
    const struct {
        const char* name;
        size_t offset;
        uint32_t value;
        bool accepted = false;
    } cases[] = {
        {"size below the header", 4, 51},
        {"size above the bytes", 4, 147},
        {"records outside", 36, 0xffffffe0},
        {"one record too many", 40, 3},
        {"endless records", 40, 0xffffffff},
        {"parameters outside", 44, 0xfffffff4},
        {"endless parameters", 48, 0xffffffff},
        {"a value whose size wraps", 52, 0xfffffff4},
        {"a record of no size", 66, 0},
        {"a record shorter than its head", 114, 31},
        {"a record that overruns", 114, 33},
        {"a filter's list whose offset wraps", 86, 0xfffffff2},
        {"the offset of an empty list", 134, 0xffffffff, true},
    };
    for (const auto& row : cases) {
        const sim::GuardedBytes bytes(TwoFilters().SetU32(row.offset, row.value));
        EXPECT_EQ(qrt::EventMessage::Parse(bytes.View()).has_value(), row.accepted) << row.name;
    }

    for (Bytes cut = TwoFilters(); cut.size() > 8;) {
        cut.pop_back();
        const sim::GuardedBytes bytes(cut.SetU32(4, cut.size()));
        EXPECT_FALSE(qrt::EventMessage::Parse(bytes.View())) << cut.size();
    }
}

} // namespace
