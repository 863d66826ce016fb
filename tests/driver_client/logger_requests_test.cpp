#include "client_test.h"

#include "driver_client/logger_requests.h"

namespace {

using sim::Bytes;
using sim::Words;
using LoggerRequests = ClientTest;

TEST_F(LoggerRequests, HaveTheirWireForm) {
    const uint64_t marks[] = {0x1'0000'0002, 3, 4};
    uint8_t batch[8];
    uint32_t size = sizeof batch;
    const Bytes noMarks = Wire(0x7e, Words({0x10, 5, 0, 0, 0, 0}));
    const Bytes threeMarks = Wire(0x7e, Words({0, 5, 0, 0, 0, 3, 2, 1, 3, 0, 4, 0}));

    ExpectOnTheWire({
        {"Init", [&] { return QRT_Logger_Init(plain); }, Wire(0x78, Words({0x200000}))},
        {"Done", [&] { return QRT_Logger_Done(application); }, Wire(0x79)},
        {"enable", [&] { return QRT_Logger_ChangeState(plain, 2); }, Wire(0x7b)},
        {"disable", [&] { return QRT_Logger_ChangeState(plain, 0); }, Wire(0x7a)},
        {"7c", [&] { return QRT_Logger_Request7c(plain, batch, &size); }, Wire(0x7c)},
        {"7d", [&] { return QRT_Logger_Request7d(plain, 9); }, Wire(0x7d, Words({9}))},
        {"Get", [&] { return QRT_Logger_Get(plain, 0x10, 5, batch, &size); }, noMarks},
        {"null marks", [&] { return QRT_Logger_GetEx(plain, 0x10, 5, nullptr, 3, batch, &size); }, noMarks},
        {"negative count", [&] { return QRT_Logger_GetEx(plain, 0x10, 5, marks, -1, batch, &size); }, noMarks},
        {"GetEx", [&] { return QRT_Logger_GetEx(plain, 0, 5, marks, 3, batch, &size); }, threeMarks},
        {"GetEx2", [&] { return QRT_Logger_GetEx2(plain, 0, 5, batch, &size, marks, 3); }, threeMarks, Words({7})},
    });
    EXPECT_EQ(size, 4u);

    driver.ClearRequests();
    EXPECT_CODE(QRT_Logger_GetEx(plain, 0x11, 5, marks, 3, batch, &size), 0x80070057);
    EXPECT_CODE(QRT_Logger_GetEx(plain, 0, 5, marks, 0x20000000, batch, &size), 0x80070057);
    EXPECT_TRUE(driver.Requests().empty());

    const std::vector<uint64_t> many(600);
    EXPECT_OK(QRT_Logger_GetEx(plain, 0, 5, many.data(), many.size(), batch, &size));
    EXPECT_EQ(Tags(), std::vector<uint32_t>{3024});
}

TEST_F(LoggerRequests, AvailabilityIsOneFeatureBit) {
    EXPECT_CODE(QRT_Logger_CheckAvailable(nullptr), 0x80070057);
    EXPECT_CODE(QRT_Logger_CheckAvailable(plain), 0x8000ffff);
    driver.Answer(0xa, Words({0xfff7ffff}));
    EXPECT_CODE(QRT_Logger_CheckAvailable(plain), 0x80004005);
    driver.Answer(0xa, Words({0x80000}));
    EXPECT_OK(QRT_Logger_CheckAvailable(plain));
}

TEST(LoggerBatch, WalkStopsAtTheEndOrAtABrokenRecord) {
    const auto record = [](uint32_t claimed, uint32_t real) { return Words({0, claimed}).PadTo(real); };
    const std::pair<Bytes, std::vector<ptrdiff_t>> cases[] = {
        {record(24, 24).Append(record(40, 40)), {0, 24}},
        {record(24, 24).Append(record(0, 40)), {0}},
        {record(24, 24).Append(record(41, 40)), {0}},
        {record(24, 24).Zeros(7), {0}},
        {record(0xfffffff8, 24), {}},
    };
    for (const auto& [batch, expected] : cases) {
        std::vector<ptrdiff_t> offsets;
        const void* cursor = nullptr;
        HRESULT hr = QRT_Logger_GetFirstRecord(batch.data(), batch.size(), &cursor);
        for (; SUCCEEDED(hr); hr = QRT_Logger_GetNextRecord(batch.data(), batch.size(), &cursor))
            offsets.push_back(static_cast<const uint8_t*>(cursor) - batch.data());
        EXPECT_EQ(offsets, expected);
        EXPECT_CODE(hr, 0x80004003);
        EXPECT_EQ(cursor, nullptr);
    }
}

} // namespace
