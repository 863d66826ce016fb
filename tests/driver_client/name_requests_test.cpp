#include "client_test.h"

#include "driver_client/name_requests.h"

namespace {

using sim::Bytes;
using sim::Hex;
using sim::Words;

using NameRequestsTest = ClientTest;

TEST_F(NameRequestsTest, TheWire) {
    const Bytes ab = Hex("6100 6200");
    const Bytes query = Words({1, 9});
    const Bytes order = Words({2, 9});
    uint8_t room[240];
    uint32_t size = sizeof room;
    uint32_t value = 0;
    uint64_t wide = 0;

    ExpectOnTheWire({
        {"24", [&] { return QRT_Request24(application, L"ab", room); }, Wire(0x24, ab), Bytes(40)},
        {"25", [&] { return QRT_Request25(plain, L"ab", room); }, Wire(0x25, ab), Bytes(20)},
        {"27", [&] { return QRT_Request27(plain, L"ab", room); }, Wire(0x27, ab), Bytes(240)},
        {"4f", [&] { return QRT_Request4f(plain, L"a", 7, room); }, Wire(0x4f, Hex("6100 07000000")), Bytes(40)},
        {"29", [&] { return QRT_Request29(plain, L"ab", room, &size); }, Wire(0x29, ab), Bytes(9)},
        {"2e", [&] { return QRT_Request2e(plain, L"ab", room, &size); }, Wire(0x2e, ab), Bytes(8)},
        {"a0", [&] { return QRT_Requesta0(plain, L"ab", room, &size); }, Wire(0xa0, ab), Bytes(7)},
        {"26", [&] { return QRT_Request26(plain, 1, 2, L"ab", room, &size); }, Wire(0x26, Words({1, 2}).Append(ab)),
         Bytes(6)},
        {"2a", [&] { return QRT_Request2a(plain, 1, 2, "xyz", 3, L"ab", &value); },
         Wire(0x2a, Words({1, 2, 3}).Append(Hex("78797a 6100 6200"))), Words({5})},
        {"2f query", [&] { return QRT_Request2f(plain, query.data(), 8, room, &size); }, Wire(0x2f, query), Bytes(3)},
        {"2f order", [&] { return QRT_Request2f(plain, order.data(), 8, nullptr, nullptr); }, Wire(0x2f, order)},
        {"5b", [&] { return QRT_Request5b(plain, 1, 2, "x", 1); }, Wire(0x5b, Words({1, 2}).U8('x'))},
        {"5c", [&] { return QRT_Request5c(plain, L"ab", &wide); }, Wire(0x5c, ab), Bytes(8)},
        {"5d", [&] { return QRT_Request5d(plain, "ab", &wide); }, Wire(0x5d, Hex("616200")), Bytes().U64(4)},
    });
    EXPECT_EQ(std::tuple(size, value, wide), std::tuple(3u, 5u, 4ull));
}

TEST_F(NameRequestsTest, NamesAreCheckedAndLongOnesTagged) {
    uint64_t room[5];
    const uint32_t query = 1;
    for (const HRESULT hr : {
             QRT_Request24(plain, L"", room),
             QRT_Request24(plain, nullptr, room),
             QRT_Request24(plain, std::wstring(32767, L'x').c_str(), room),
             QRT_Request5d(plain, std::string(32767, 'x').c_str(), room),
             QRT_Request2a(plain, 1, 2, "x", 0xfffffff0, L"ab", nullptr),
             QRT_Request2f(plain, &query, 4, nullptr, nullptr),
         })
        EXPECT_CODE(hr, 0x80070057);
    EXPECT_EQ(driver.Requests(), Requests{});

    const std::wstring name(3000, L'x');
    driver.Answer(0x24, Bytes(39));
    driver.Answer(0x5c, Bytes(7));
    EXPECT_CODE(QRT_Request24(plain, name.c_str(), room), 0x8000ffff);
    EXPECT_CODE(QRT_Request5c(plain, name.c_str(), room), 0x8000ffff);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{3015, 3020}));
}

TEST_F(NameRequestsTest, AGrownStringListIsProbedAgainAndItsLastStringTerminated) {
    const Bytes list = Bytes().TerminatedText(L"one").Text(L"two").U8('!');
    uint32_t announced = 6;
    driver.On(0x23, [&](sim::Exchange& exchange) {
        return exchange.Reply(exchange.room.size() == 4 ? Words({std::exchange(announced, list.size())}) : list);
    });
    void* strings = nullptr;
    uint32_t size = 0;
    ASSERT_OK(QRT_Request23(plain, &strings, &size));
    EXPECT_EQ(size, 15u);
    EXPECT_EQ(driver.Requests(), Requests(4, Wire(0x23)));

    std::vector<std::wstring> found;
    uint32_t index = 0;
    for (const wchar_t* string = nullptr; QRT_NextMultiString(strings, size, &index, &string) == S_OK;)
        found.push_back(string);
    EXPECT_EQ(found, (std::vector<std::wstring>{L"one", L"two!"}));
    EXPECT_EQ(index, 7u);
    memory.Free(strings);
}

TEST_F(NameRequestsTest, TheStringListGivesUpAfterFourRounds) {
    const std::tuple<uint32_t, uint32_t, size_t> cases[] = {
        {0x801f007a, 0x80004005, 8}, {0x80070005, 0x80070005, 2}, {0, 0x8000ffff, 2}};
    for (const auto& row : cases) {
        driver.ClearRequests();
        driver.On(0x23, [&](sim::Exchange& exchange) -> HRESULT {
            return exchange.room.size() == 4 ? exchange.Reply(Words({6})) : std::get<0>(row);
        });
        uint32_t size = 0;
        void* strings = &size;
        EXPECT_CODE(QRT_Request23(plain, &strings, &size), std::get<1>(row));
        EXPECT_EQ(driver.Requests().size(), std::get<2>(row));
        EXPECT_EQ(strings, nullptr);
    }
}

} // namespace
