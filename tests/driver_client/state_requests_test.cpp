#include "client_test.h"

#include "driver_client/state_requests.h"

namespace {

using sim::Bytes;
using sim::Words;

using StateRequestsTest = ClientTest;

TEST_F(StateRequestsTest, TheWire) {
    const uint64_t marks[] = {0x2'00000001, 3};
    uint32_t value = 0;
    uint64_t first = 0;
    uint64_t second = 0;
    uint8_t room[8];
    uint32_t size = sizeof room;
    const Bytes four = Words({0x44});

    ExpectOnTheWire({
        {"4", [&] { return QRT_Request4(application); }, Wire(0x4)},
        {"8", [&] { return QRT_Request8(plain); }, Wire(0x8)},
        {"1a", [&] { return QRT_Request1a(plain); }, Wire(0x1a)},
        {"45", [&] { return QRT_Request45(plain); }, Wire(0x45)},
        {"8c", [&] { return QRT_Request8c(plain); }, Wire(0x8c)},
        {"13", [&] { return QRT_Request13(plain, 2); }, Wire(0x13)},
        {"12", [&] { return QRT_Request13(plain, 0); }, Wire(0x12)},
        {"35", [&] { return QRT_Request35(plain, 2); }, Wire(0x35)},
        {"34", [&] { return QRT_Request35(plain, 0); }, Wire(0x34)},
        {"17", [&] { return QRT_Request17(plain, 0); }, Wire(0x17, Words({0}))},
        {"3f", [&] { return QRT_Request3f(plain, 5); }, Wire(0x3f, Words({5}))},
        {"d2", [&] { return QRT_Requestd2(plain, 1, 2); }, Wire(0xd2, Words({1, 2}))},
        {"2c3", [&] { return QRT_Request2c3(plain, marks[0]); }, Wire(0x2c3, Words({1, 2}))},
        {"2c4", [&] { return QRT_Request2c4(plain, marks, 2); }, Wire(0x2c4, Words({1, 2, 3, 0}))},
        {"1c", [&] { return QRT_Request1c(plain, 1, room, 4); }, Wire(0x1c, Words({1})), four},
        {"20", [&] { return QRT_Request20(plain, 1, &value); }, Wire(0x20, Words({1})), four},
        {"33", [&] { return QRT_Request33(plain, &value); }, Wire(0x33), four},
        {"46", [&] { return QRT_Request46(plain, &first, &second); }, Wire(0x46), Bytes().U64(7).U64(8)},
        {"4b", [&] { return QRT_Request4b(plain, room, 8, nullptr); }, Wire(0x4b)},
        {"4b0", [&] { return QRT_Request4b0(plain, room, 0, nullptr); }, Wire(0x4b0)},
        {"f", [&] { return QRT_Requestf(plain, 1, 2, 3, room, 8, nullptr); }, Wire(0xf, Words({1, 2, 3})), four},
        {"51", [&] { return QRT_Request51(plain, 1, 2, room, &size); }, Wire(0x51, Words({1, 2})), four},
        {"5a", [&] { return QRT_Request5a(plain, 1, 2, room, &size); }, Wire(0x5a, Words({1, 2}))},
    });
    EXPECT_EQ(std::tuple(value, first, second, size), std::tuple(0x44u, 7ull, 8ull, 0u));
}

TEST_F(StateRequestsTest, BadArgumentsSendNothing) {
    uint64_t room = 0;
    uint32_t zero = 0;
    for (const HRESULT hr : {
             QRT_Request3f(plain, 0),
             QRT_Request44(plain, 0),
             QRT_Request53(plain, 0, 1),
             QRT_Request2c4(plain, &room, 0),
             QRT_Request2c4(plain, &room, 0x20000001),
             QRT_Request1c(plain, 1, &room, 0),
             QRT_Request46(plain, &room, nullptr),
             QRT_Request4b(plain, &room, 0, nullptr),
             QRT_Request4b0(plain, nullptr, 0, nullptr),
             QRT_Request51(plain, 1, 2, &room, &zero),
             QRT_Request5a(plain, 1, 2, &room, nullptr),
             QRT_Requestf(plain, 0, 2, 3, &room, 8, nullptr),
             QRT_Request38(plain, nullptr, true, &zero),
             QRT_Request38(plain, Bytes().PadTo(60).U32(1).U32(0xffffffc0).data(), true, &zero),
             QRT_Request37(plain, 1, nullptr, &zero),
         })
        EXPECT_CODE(hr, 0x80070057);
    EXPECT_EQ(driver.Requests(), Requests{});
}

TEST_F(StateRequestsTest, RepliesOfTheWrongSizeFail) {
    uint64_t room = 0;
    uint32_t size = 8;
    driver.Answer(0x1c, Words({1}));
    EXPECT_CODE(QRT_Request1c(plain, 1, &room, 8), 0x8000ffff);
    driver.Answer(0x51);
    EXPECT_CODE(QRT_Request51(plain, 1, 2, &room, &size), 0x8000ffff);
    EXPECT_EQ(size, 8u);
    driver.Answer(0xf);
    EXPECT_CODE(QRT_Requestf(plain, 1, 2, 3, &room, 8, &size), 0x8000ffff);
    EXPECT_EQ(size, 0u);
}

TEST_F(StateRequestsTest, ARuleRecordTravelsWithItsItemsAndOnlyTheCopyGetsTheMode) {
    const Bytes record = Bytes(52, 0xee).U32(9).U32(0).U32(2).U32(3).Zeros(11).U32(5000).Zeros(5007).U8(0xaa);
    uint32_t id = 0;
    const auto send = [&](bool overrideMode) { return QRT_Request38(plain, record.data(), overrideMode, &id); };
    ExpectOnTheWire({
        {"as it is", [&] { return send(false); }, Wire(0x38, record)},
        {"overridden", [&] { return send(true); }, Wire(0x38, Bytes(record).SetU32(52, 3)), Words({6})},
    });
    EXPECT_EQ(id, 6u);
    EXPECT_EQ(sim::U32At(record, 52), 9u);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{3018, 3018}));
}

TEST_F(StateRequestsTest, TheTwoStepFetchNeedsExactlyTheSizeAnnounced) {
    void* data = nullptr;
    uint32_t size = 0;
    driver.Answer(0x36, Words({8}));
    driver.Answer(0x9c, Words({4, 5}));
    ASSERT_OK(QRT_Request9c(plain, 1, 2, &data, &size));
    EXPECT_EQ(Bytes::From(data, size), Words({4, 5}));
    memory.Free(std::exchange(data, nullptr));

    driver.Answer(0x37, Words({4}));
    EXPECT_CODE(QRT_Request37(plain, 3, &data, &size), 0x8000ffff);
    driver.Answer(0x36, Words({0}));
    EXPECT_CODE(QRT_Request37(plain, 3, &data, &size), 0x8000ffff);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(driver.Requests(),
              (Requests{Wire(0x36), Wire(0x9c, Words({1, 2})), Wire(0x36), Wire(0x37, Words({3})), Wire(0x36)}));
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{3017, 3017}));
}

} // namespace
