#include "client_test.h"

#include "driver_client/access_log_requests.h"
#include "driver_client/change_tracking_requests.h"
#include "driver_client/whitelist_requests.h"

namespace {

using qrt::FileChangeRecord;
using sim::Bytes;
using sim::Hex;
using sim::Words;

class ChangeTrackingRequestsTest : public ClientTest {
protected:
    const HANDLE file = reinterpret_cast<HANDLE>(0x44);
    uint32_t state = 0x51;
    uint32_t first = 0;
    uint32_t second = 0;
    FileChangeRecord record = {};
};

TEST_F(ChangeTrackingRequestsTest, EachRequestCarriesTheStateOfTheReplyBeforeIt) {
    const auto initialize = [](const Bytes& words) {
        return Wire(0x44e, Hex("3b9e61c4 075d4a82 9f14d06a 2eb753f8").Append(words));
    };
    uint32_t diagnostics = 0;
    ExpectOnTheWire({
        {"initialize", [&] { return QRT_Ostrel3_InitializeDiagEx(plain, &diagnostics, &first, &second, &state); },
         initialize(Words({reinterpret_cast<uintptr_t>(&diagnostics), 300000, 0, 0x51, 0, 0})),
         Words({0, 0, 0, 0, 11, 0, 12, 0x52, 0, 0})},
        {"44e", [&] { return QRT_Ostrel3_Request44e(plain, first + second, &first, &second, &state); },
         initialize(Words({0, 23, 0, 0x52, 0, 0})), Words({0, 0, 0, 0, 13, 0, 14, 0x53, 0, 0})},
        {"aa", [&] { return QRT_Ostrel3_Requestaa(plain, first + second, &first, &second, &state); },
         Wire(0xaa, Words({0, 27, 0, 0x53, 0, 0})), Words({15, 0, 16, 0x54, 0, 0})},
        {"aa with value", [&] { return QRT_Ostrel3_RequestaaWithValue(plain, first, second, &first, &second, &state); },
         Wire(0xaa, Words({15, 16, 0, 0x54, 0, 0})), Words({0, 0, 0, 0x55, 0, 0})},
        {"reinitialize", [&] { return QRT_Ostrel3_Reinitialize(plain, &state); }, Wire(0xab, Words({0x55, 0, 0})),
         Words({0x56, 0, 0})},
        {"commit", [&] { return QRT_Ostrel3_CommitRead(plain, 7, &state); }, Wire(0xac, Words({7, 0x56, 0, 0})),
         Words({0, 0x57, 0, 0})},
        {"ad", [&] { return QRT_Ostrel3_Requestad(plain, 7, &state); }, Wire(0xad, Words({7, 0x57, 0, 0})),
         Words({0, 0x58, 0, 0})},
        {"b0", [&] { return QRT_Ostrel3_Requestb0(plain, 7, &state); }, Wire(0xb0, Words({7, 0x58, 0, 0})),
         Words({0, 0x59, 0, 0})},
        {"d3", [&] { return QRT_Ostrel3_Requestd3(plain, 7, 8, &state); }, Wire(0xd3, Words({7, 8, 0x59, 0, 0})),
         Words({0, 0, 0x5a, 0, 0})},
        {"d5", [&] { return QRT_Ostrel3_Requestd5(plain, 7, 8, &state); }, Wire(0xd5, Words({7, 8, 0x5a, 0, 0})),
         Words({0, 0, 0x5b, 0, 0})},
        {"close", [&] { return QRT_Ostrel3_Close(plain, &state); }, Wire(0xae, Words({0x5b, 0, 0})),
         Words({0x5c, 0, 0})},
        {"close without a state", [&] { return QRT_Ostrel3_Close(plain, nullptr); }, Wire(0xae, Words({0, 0, 0})),
         Words({0x5d, 0, 0})},
    });
    EXPECT_EQ(state, 0x5cu);
}

TEST_F(ChangeTrackingRequestsTest, EachQueryFindsTheRecordInItsOwnReply) {
    FileChangeRecord records[4] = {};
    ExpectOnTheWire({
        {"handle", [&] { return QRT_Ostrel3_QueryFileByHandle(plain, file, &state, &records[0]); },
         Wire(0xb2, Words({0x44, 0x51}).Zeros(24)), Words({0, 0x52, 1, 2, 3, 4, 0, 0})},
        {"pseudo file",
         [&] { return QRT_Ostrel3_QueryFileByPseudoFile(application, 0x2'00000001, &state, &records[1]); },
         Wire(0xd6, Words({1, 2, 0x52}).Zeros(24)), Words({0, 0, 0x53, 1, 2, 3, 4, 0, 0})},
        {"name", [&] { return QRT_Ostrel3_QueryFileByName(plain, L"\\a", &state, &records[2]); },
         Wire(0xb3, Words({0x53}).Zeros(24).Text(L"\\a")), Words({0x54, 1, 2, 3, 4, 0, 0})},
        {"id", [&] { return QRT_Ostrel3_GetFileId(application, file, &records[3]); }, Wire(0xaf, Words({0x44})),
         Words({1, 2, 3, 4})},
    });
    EXPECT_EQ(state, 0x54u);
    for (const FileChangeRecord& answered : records)
        EXPECT_EQ(answered, (FileChangeRecord{1, 2, 3, 4}));
}

TEST_F(ChangeTrackingRequestsTest, TheOtherRequestsOnTheWire) {
    uint64_t reply = 0;
    ExpectOnTheWire({
        {"d4", [&] { return QRT_Ostrel3_Requestd4(plain, 7, 8, &reply, 8); }, Wire(0xd4, Words({7, 8})), Words({1, 2})},
        {"14", [&] { return QRT_Request14(plain); }, Wire(0x14)},
        {"1b", [&] { return QRT_Request1b(plain); }, Wire(0x1b)},
        {"logging", [&] { return QRT_AccessFilesLogging(plain, 0x101); }, Wire(0x5ac, Words({1}))},
        {"volumes", [&] { return QRT_Request5aa(plain, &reply, 8, &first); }, Wire(0x5aa), Hex("010203")},
        {"files", [&] { return QRT_QueryAccessedFiles(plain, L"\\v", &reply, 8, nullptr); },
         Wire(0x5ab, Hex("5c007600"))},
        {"5ab", [&] { return QRT_Request5ab(plain, L"\\v", &reply, 8, nullptr); }, Wire(0x5ab, Hex("5c0076000000"))},
        {"set mode", [&] { return QRT_SetWhitelistOperationMode(plain, 2); }, Wire(0x7d0, Words({2}))},
        {"get mode", [&] { return QRT_GetWhitelistOperationMode(plain, &second); }, Wire(0x7d1), Words({9})},
    });
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(second, 9u);
}

TEST_F(ChangeTrackingRequestsTest, AnEmptyReadDoesNotRepeatTheBatchBefore) {
    Bytes batch(16012);
    uint32_t returned = 0;
    const auto read = [&] { return QRT_Ostrel3_Read(plain, batch.data(), &returned); };
    ExpectOnTheWire({{"full", read, Wire(0xb1, Words({5, 16012, 0, 0})), Words({1, 1000, 2}).PadTo(16012)}});
    EXPECT_EQ(returned, 16012u);
    EXPECT_EQ(sim::U32At(batch, 4), 1000u);

    driver.Answer(0xb1);
    EXPECT_OK(read());
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(batch, Bytes(16012));
}

TEST_F(ChangeTrackingRequestsTest, ARefusedReplyOrArgumentLeavesTheOutputs) {
    driver.Answer(0xab);
    driver.Answer(0x44e);
    driver.Answer(0xb3, Bytes(28, 9), E_ACCESSDENIED);
    driver.Answer(0xd6, Bytes(32, 9));
    driver.Answer(0xaf, Bytes(8, 9));
    driver.Answer(0xd4, Bytes(3, 9));
    uint32_t reply = 0;

    EXPECT_CODE(QRT_Ostrel3_Reinitialize(plain, &state), 0x8000ffff);
    EXPECT_CODE(QRT_Ostrel3_Request44e(plain, 1, &first, &second, &state), 0x8000ffff);
    EXPECT_CODE(QRT_Ostrel3_QueryFileByName(plain, L"\\a", &state, &record), 0x80070005);
    EXPECT_CODE(QRT_Ostrel3_QueryFileByPseudoFile(plain, 1, &state, &record), 0x8000ffff);
    EXPECT_CODE(QRT_Ostrel3_GetFileId(plain, file, &record), 0x8000ffff);
    EXPECT_CODE(QRT_Ostrel3_Requestd4(plain, 1, 2, &reply, 4), 0x8000ffff);

    driver.ClearRequests();
    EXPECT_CODE(QRT_Ostrel3_QueryFileByName(plain, L"", &state, &record), 0x80070057);
    EXPECT_CODE(QRT_Ostrel3_QueryFileByHandle(plain, file, &state, nullptr), 0x80070057);
    EXPECT_CODE(QRT_Ostrel3_Requestaa(plain, 1, &first, nullptr, &state), 0x80070057);
    EXPECT_CODE(QRT_Ostrel3_Read(plain, nullptr, nullptr), 0x80070057);
    EXPECT_EQ(driver.Requests(), Requests{});

    EXPECT_EQ(state, 0x51u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(record, FileChangeRecord{});
}

TEST_F(ChangeTrackingRequestsTest, WhatAShortReplyDoesNotReachStaysAsItWasSent) {
    driver.Answer(0xb2, Words({0}));
    record.fill(9);
    EXPECT_OK(QRT_Ostrel3_QueryFileByHandle(plain, file, &state, &record));
    EXPECT_EQ(state, 0x51u);
    EXPECT_EQ(record, FileChangeRecord{});
}

} // namespace
