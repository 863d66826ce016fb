#include "client_test.h"

#include "driver_client/input_requests.h"

namespace {

using sim::Bytes;
using sim::Hex;
using sim::Words;

using InputRequestsTest = ClientTest;

TEST_F(InputRequestsTest, SettingsOnTheWire) {
    ExpectOnTheWire({
        {"mouse state", [&] { return QRT_ZQMouFlt_SetCapturingState(plain, 1); }, Wire(0x1f5, Hex("01"))},
        {"cursor", [&] { return QRT_ZQMouFlt_SetCursorPos(plain, -1, 2); }, Wire(0x1f7, Words({0xffffffff, 2}))},
        {"1f9", [&] { return QRT_ZQMouFlt_Request1f9(plain, 1, 2, 3); }, Wire(0x1f9, Words({1, 2, 3}))},
        {"metrics", [&] { return QRT_ZQMouFlt_SetDisplayMetrics(plain, 1, 2, 3, 4, 5, 6); },
         Wire(0x1fb, Words({1, 2, 3, 4, 5, 6}))},
        {"speed", [&] { return QRT_ZQMouFlt_SetMouseSpeedEx(plain, 1, 2, 3, 4); }, Wire(0x1fe, Words({1, 2, 3, 4}))},
        {"keyboard state", [&] { return QRT_ZQKbdFlt_SetCapturingState(application, 0); }, Wire(0x208, Hex("00"))},
        {"indicators", [&] { return QRT_ZQKbdFlt_SetIndicatorsState(plain, 4); }, Wire(0x20a, Words({0x40000}))},
        {"mode", [&] { return QRT_ZQKbdFlt_SetCapturingMode(plain, 1); }, Wire(0x20d, Words({1}))},
        {"touch state", [&] { return QRT_ZQCaptureFlt_SetCapturingState(plain, 1); }, Wire(0x6b6, Hex("01"))},
    });
}

TEST_F(InputRequestsTest, QueriesUnpackTheirRepliesAndSkipNullPlaces) {
    uint16_t h[3] = {};
    uint32_t w[14] = {};
    int32_t cursor[2] = {9, 9};
    ExpectOnTheWire({
        {"data", [&] { return QRT_ZQMouFlt_QueryMouseData(plain, h, h + 1, w, w + 1); }, Wire(0x1f6),
         Words({0x20001, 8, 8, 1, 2})},
        {"cursor", [&] { return QRT_ZQMouFlt_GetCursorPos(plain, cursor, cursor + 1); }, Wire(0x1f8), Words({5, 6})},
        {"1fa", [&] { return QRT_ZQMouFlt_Request1fa(plain, w + 2, nullptr, w + 3); }, Wire(0x1fa), Words({3, 0, 4})},
        {"1fc", [&] { return QRT_ZQMouFlt_Request1fc(plain, w + 4, w + 5, w + 6, w + 7, w + 8, w + 9); }, Wire(0x1fc),
         Words({5, 6, 7, 8, 9, 10})},
        {"speed", [&] { return QRT_ZQMouFlt_GetMouseSpeed(plain, nullptr, w + 10, w + 11, w + 12); }, Wire(0x1ff),
         Words({0, 11, 12, 13})},
        {"indicators", [&] { return QRT_ZQKbdFlt_QueryIndicatorsState(plain, h + 2); }, Wire(0x209), Words({0x30009})},
        {"20c", [&] { return QRT_ZQKbdFlt_Request20c(plain, w + 13); }, Wire(0x20c), Words({14})},
    });
    EXPECT_EQ(Bytes::From(h, sizeof h), Hex("0100 0200 0300"));
    EXPECT_EQ(Bytes::From(w, sizeof w), Words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));

    EXPECT_EQ(Bytes::From(cursor, sizeof cursor), Words({5, 6}));
    EXPECT_CODE(QRT_ZQKbdFlt_QueryIndicatorsState(plain, nullptr), 0x80070057);
    EXPECT_CODE(QRT_ZQKbdFlt_Request20c(plain, nullptr), 0x80070057);
}

TEST_F(InputRequestsTest, AReplyThatLacksAFieldIsTooShortAndWritesNothing) {
    uint16_t h[3] = {0xaaaa, 0xaaaa, 0xaaaa};
    int32_t cursor[2] = {9, 9};
    uint32_t w[4] = {7, 7, 7, 7};
    const struct {
        uint32_t command;
        uint32_t size;
        std::function<HRESULT()> query;
    } cases[] = {
        {0x209, 4, [&] { return QRT_ZQKbdFlt_QueryIndicatorsState(plain, h); }},
        {0x1f6, 20, [&] { return QRT_ZQMouFlt_QueryMouseData(plain, h + 1, h + 2, w, w + 1); }},
        {0x1f8, 8, [&] { return QRT_ZQMouFlt_GetCursorPos(plain, cursor, cursor + 1); }},
        {0x1ff, 16, [&] { return QRT_ZQMouFlt_GetMouseSpeed(plain, w, w + 1, w + 2, w + 3); }},
        {0x20c, 4, [&] { return QRT_ZQKbdFlt_Request20c(plain, w); }},
    };
    for (const auto& row : cases) {
        for (const uint32_t size : {0u, row.size / 2, row.size - 1}) {
            driver.Answer(row.command, Bytes(size, 0x11));
            EXPECT_CODE(row.query(), 0x8007000d) << std::hex << row.command << " " << size;
        }
    }
    EXPECT_EQ(Bytes::From(h, sizeof h), Hex("aaaa aaaa aaaa"));
    EXPECT_EQ(Bytes::From(cursor, sizeof cursor), Words({9, 9}));
    EXPECT_EQ(Bytes::From(w, sizeof w), Words({7, 7, 7, 7}));
}

TEST_F(InputRequestsTest, ReadsReportTheirCountUnlessTheContextIsRefused) {
    qrt::MouseRecord mouse = {};
    qrt::KeyRecord key = {};
    uint32_t data[2] = {};
    uint32_t counts[4] = {};
    ExpectOnTheWire({
        {"mouse", [&] { return QRT_ZQMouFlt_Request1fd(plain, &mouse, counts); }, Wire(0x1fd), Words({0, 0, 0, 0, 1})},
        {"key", [&] { return QRT_ZQKbdFlt_Request20b(plain, &key, counts + 1); }, Wire(0x20b), Words({2, 0})},
        {"screens", [&] { return QRT_ZQCaptureFlt_GetConfiguration(plain, data, 4, counts + 2); }, Wire(0x6b7),
         Words({3})},
        {"touches", [&] { return QRT_ZQCaptureFlt_GetData(plain, data + 1, 4, counts + 3); }, Wire(0x6b8), Hex("04")},
    });
    EXPECT_EQ(Bytes().U32(mouse.y).U32(key.scanCode).Raw(data, sizeof data), Words({1, 2, 3, 4}));

    QRT_CLIENT_CONTEXT closed;
    EXPECT_CODE(QRT_ZQCaptureFlt_GetData(&closed, data, 4, counts), 0x80004002);
    EXPECT_CODE(QRT_ZQCaptureFlt_GetData(nullptr, data, 4, counts), 0x80070057);
    EXPECT_EQ(Bytes::From(counts, sizeof counts), Words({20, 8, 4, 1}));
}

} // namespace
