#include "client_test.h"

#include "driver_client/hook_requests.h"

namespace {

using sim::Bytes;
using sim::Words;
using HookRequests = ClientTest;

TEST_F(HookRequests, HaveTheirWireForm) {
    QRTIF_CUSTOM_SDT_HANDLER handler;
    handler.m_FunctionMi = 0x1234;
    qrt::OpaqueEntry entries[2] = {{1}, {2}};
    const Bytes twoEntries = Words({1}).PadTo(24).U32(2).PadTo(48);
    const Bytes block = Words({2, 1, 2, 3, 4, 5, 6});
    const Bytes minusTwo = Words({0xfffffffe, 0xffffffff});
    uint32_t word = 0;
    uint64_t value = 0;
    uint64_t leftOut = 7;

    ExpectOnTheWire({
        {"install", [&] { return QRT_InstallCustomSDTHandler(plain, &handler); },
         Wire(0x2c7, sim::Hex("03 00 00 3412").PadTo(197))},
        {"uninstall", [&] { return QRT_UninstallCustomSDTHandler(application, 7); }, Wire(0x2c8, Words({7}))},
        {"2be", [&] { return QRT_Request2be(plain); }, Wire(0x2be)},
        {"2bf", [&] { return QRT_Request2bf(plain, 1); }, Wire(0x2bf)},
        {"2c0", [&] { return QRT_Request2bf(plain, 0); }, Wire(0x2c0)},
        {"2c1", [&] { return QRT_Request2c1(plain, -2, 7, "xyz", 3); },
         Wire(0x2c1, Bytes(minusTwo).U32(7).U32(3).Raw("xyz", 3))},
        {"2c2", [&] { return QRT_Request2c2(plain, -2, 1, block.data()); },
         Wire(0x2c2, Bytes(minusTwo).U8(1).U32(28).Append(block))},
        {"2c2, no block", [&] { return QRT_Request2c2(plain, 5, 0, nullptr); }, Wire(0x2c2, Words({5}).PadTo(13))},
        {"2c9", [&] { return QRT_Request2c9(plain, 7); }, Wire(0x2c9, Words({7}))},
        {"226", [&] { return QRT_Request226(plain, 7); }, Wire(0x226, Words({7}))},
        {"25b", [&] { return QRT_Request25b(plain, L"ab", &value); }, Wire(0x25b, Words({4}).Text(L"ab")),
         Words({8, 0})},
        {"25b, short", [&] { return QRT_Request25b(plain, L"", &leftOut); }, Wire(0x25b, Words({0})), Words({9})},
        {"321", [&] { return QRT_Request321(plain, entries, 2); }, Wire(0x321, twoEntries)},
        {"32c", [&] { return QRT_Request32c(plain, entries, 2); }, Wire(0x32c, twoEntries)},
        {"32b", [&] { return QRT_Request32b(plain, entries); }, Wire(0x32b, Words({1}).PadTo(24))},
        {"2bd", [&] { return QRT_Request2bd(plain, entries); }, Wire(0x2bd), Words({5})},
        {"323", [&] { return QRT_Request323(plain, 1, 2); }, Wire(0x323, Words({1, 2}))},
        {"324", [&] { return QRT_Request324(plain); }, Wire(0x324)},
        {"325", [&] { return QRT_Request325(plain); }, Wire(0x325)},
        {"326", [&] { return QRT_Request326(plain, &word, 4, nullptr); }, Wire(0x326)},
        {"327", [&] { return QRT_Request327(plain); }, Wire(0x327)},
        {"328", [&] { return QRT_Request328(plain); }, Wire(0x328)},
        {"329", [&] { return QRT_Request329(plain); }, Wire(0x329)},
        {"32a", [&] { return QRT_Request32a(plain, &word); }, Wire(0x32a)},
        {"334", [&] { return QRT_Request334(plain, L"ab", &word); }, Wire(0x334, Bytes().Text(L"ab")), Words({6})},
        {"334, no reply", [&] { return QRT_Request334NoReply(plain, L""); }, Wire(0x334), Words({7})},
        {"335", [&] { return QRT_Request335(plain, L"ab"); }, Wire(0x335, Bytes().Text(L"ab"))},
        {"336", [&] { return QRT_Request336(plain, 7); }, Wire(0x336, Words({7}))},
    });
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(leftOut, 0u);
    EXPECT_EQ(word, 6u);
    EXPECT_EQ(entries[0][0], 5);
}

TEST_F(HookRequests, RefuseBadArgumentsWithoutSending) {
    qrt::OpaqueEntry entry = {};
    uint32_t wrapping = 0x15555556;
    for (const HRESULT hr : {
             QRT_InstallCustomSDTHandler(plain, nullptr),
             QRT_Request2c1(plain, 0, 0, "x", 1),
             QRT_Request2c1(plain, 1, 0, "x", 0),
             QRT_Request2c2(plain, 1, 0, &wrapping),
             QRT_Request321(plain, &entry, 0),
             QRT_Request321(plain, &entry, wrapping),
             QRT_Request322(plain, &entry, &wrapping),
             QRT_Request326(plain, &entry, 0, nullptr),
             QRT_Request334(plain, L"a", nullptr),
             QRT_Request336(plain, 0),
         })
        EXPECT_CODE(hr, 0x80070057);
    EXPECT_TRUE(driver.Requests().empty());
}

TEST_F(HookRequests, RepliesOfTheWrongSizeAreReported) {
    qrt::OpaqueEntry entry = {};
    driver.Answer(0x2bd);
    EXPECT_CODE(QRT_Request2bd(plain, &entry), 0x8000ffff);

    uint32_t count = 0;
    driver.Answer(0x322, Bytes(72), sim::InsufficientBuffer);
    EXPECT_CODE(QRT_Request322(plain, nullptr, &count), 0x8007007a);
    EXPECT_EQ(count, 3u);
}

} // namespace
