#include "client_test.h"

#include "driver_client/encryption_requests.h"

namespace {

using sim::Bytes;
using sim::Hex;
using sim::Words;

class EncryptionRequestsTest : public ClientTest {
protected:
    const HANDLE file = reinterpret_cast<HANDLE>(0x44);
    const Bytes a = Hex("a1a2a3");
    const Bytes b = Hex("b1");
    uint8_t byte = 0;
    uint64_t reply = 0;
    uint32_t size = 8;
};

TEST_F(EncryptionRequestsTest, RequestsAboutAnOpenFileAndTheSwitches) {
    ExpectOnTheWire({
        {"640", [&] { return QRT_SetFileEncryptionData(plain, file, a); },
         Wire(0x640, Words({0, 4, 0, 3, 4, 0x44}).Append(a))},
        {"641", [&] { return QRT_Request641(plain, file); }, Wire(0x641, Words({0, 4, 0, 0x44}))},
        {"642", [&] { return QRT_Request642(plain, file, &byte); }, Wire(0x642, Words({0, 4, 0, 0x44})), Hex("07")},
        {"645", [&] { return QRT_SetFileEncryptionData2(plain, file, a, b); },
         Wire(0x645, Words({0, 4, 0, 3, 4, 1, 7, 0x44}).Append(a).Append(b))},
        {"646", [&] { return QRT_GetFileEncryptionMetaInfo(plain, file, &reply, &size); },
         Wire(0x646, Words({0, 4, 0, 0x44})), a},
        {"647", [&] { return QRT_UpdateFileEncryptionMetaInfo(plain, file, a); },
         Wire(0x647, Words({0, 4, 0, 3, 4, 0x44}).Append(a))},
        {"672", [&] { return QRT_Request672(plain, file, 8, 9, &reply, 2); },
         Wire(0x672, Words({0, 0, 8, 9, 4, 0, 0x44}))},
        {"673", [&] { return QRT_Request673(plain, file, 8, 9, &reply); }, Wire(0x673, Words({0, 0, 8, 9, 4, 0, 0x44})),
         Words({1, 2})},
        {"648", [&] { return QRT_Request648(plain); }, Wire(0x648)},
        {"649", [&] { return QRT_Request649(plain); }, Wire(0x649)},
        {"enable", [&] { return QRT_FdeEnableForVolume(plain, L"C:"); }, Wire(0x6b5, Hex("01 43003a00 0000"))},
        {"disable", [&] { return QRT_FdeDisableForVolume(plain, std::wstring(259, L'v').c_str()); },
         Wire(0x6b5, Hex("00").TerminatedText(std::wstring(259, L'v')))},
    });
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(reply, 0x2'00000001u);

    driver.Answer(0x673, Words({3}));
    EXPECT_OK(QRT_Request673(plain, file, 8, 9, &reply));
    EXPECT_EQ(reply, 3u);
}

TEST_F(EncryptionRequestsTest, RequestsAboutTheFileOfAnEvent) {
    ExpectOnTheWire({
        {"client 10", [&] { return QRT_ClientEventFileRequest10(plain, 5, a); },
         Wire(6, Words({5, 0x10, 0, 0, 3}).Append(a))},
        {"10", [&] { return QRT_EventFileRequest10(application, 5, a); }, Wire(6, Words({5, 0x10, 0, 0, 3}).Append(a))},
        {"13", [&] { return QRT_EventFileRequest13(application, 5, a, b); },
         Wire(6, Words({5, 0x13, 0, 0, 12, 3, 1}).Append(a).Append(b))},
        {"14", [&] { return QRT_EventFileRequest14(application, 5, a); }, Wire(6, Words({5, 0x14, 0, 0, 3}).Append(a))},
        {"15", [&] { return QRT_EventFileRequest15(application, 5, &reply, &size); },
         Wire(6, Words({5, 0x15, 0, 0, 0})), a},
        {"16", [&] { return QRT_EventFileRequest16(application, 5, &byte); }, Wire(6, Words({5, 0x16, 0, 0, 0})), b},
        {"17", [&] { return QRT_EventFileRequest17(application, 5); }, Wire(6, Words({5, 0x17, 0, 0, 0}))},
    });
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(byte, 0xb1);
}

TEST_F(EncryptionRequestsTest, BadArgumentsAndTheWrongKindOfClientSendNothing) {
    EXPECT_CODE(QRT_Request641(plain, nullptr), 0x80070057);
    EXPECT_CODE(QRT_UpdateFileEncryptionMetaInfo(plain, file, {}), 0x80070057);
    EXPECT_CODE(QRT_SetFileEncryptionData2(plain, file, a, {}), 0x80070057);
    EXPECT_CODE(QRT_GetFileEncryptionMetaInfo(plain, file, nullptr, &size), 0x80070057);
    EXPECT_CODE(QRT_FdeEnableForVolume(plain, std::wstring(260, L'v').c_str()), 0x80070057);
    EXPECT_CODE(QRT_EventFileRequest17(nullptr, 5), 0x80070057);
    EXPECT_CODE(QRT_EventFileRequest16(plain, 5, nullptr), 0x80070057);
    EXPECT_CODE(QRT_EventFileRequest16(plain, 5, &byte), 0x8000ffff);
    EXPECT_CODE(QRT_ClientEventFileRequest10(application, 5, a), 0x8000ffff);
    EXPECT_EQ(driver.Requests(), Requests{});
}

TEST_F(EncryptionRequestsTest, WhatTheDriverLacksIsRefusedWithoutARequest) {
    for (const auto request :
         {QRT_SetFileEncryptedState, QRT_SetFileEncryptedStateEx, QRT_GetFileEncryptedState, QRT_DecryptCopyDestination,
          QRT_GetEventFileEncryptionMetaInfo, QRT_UpdateEventFileEncryptionMetaInfo})
        EXPECT_CODE(request(application), 0x80004001);
    EXPECT_CODE(QRT_EncryptionNotSupported(), 0x80070032);
    EXPECT_EQ(driver.Requests(), Requests{});
}

TEST_F(EncryptionRequestsTest, NoFreedBlockHoldsAKey) {
    const Bytes key(5000, 0x5e);
    for (const uint32_t command : {0x640, 0x645, 6})
        driver.Answer(command);
    size_t freed = 0;
    beforeFree = [&](const void* block) {
        ++freed;
        EXPECT_EQ(Bytes::From(block, key.size()), Bytes(key.size()));
    };

    EXPECT_OK(QRT_SetFileEncryptionData(plain, file, key));
    EXPECT_OK(QRT_SetFileEncryptionData2(plain, file, key, key));
    EXPECT_OK(QRT_ClientEventFileRequest10(plain, 5, key));
    EXPECT_OK(QRT_EventFileRequest10(application, 5, key));
    EXPECT_OK(QRT_EventFileRequest13(application, 5, key, b));

    beforeFree = nullptr;
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{3015, 3015, 3015, 3028, 3027, 3029}));
    EXPECT_EQ(freed, 6u);
}

} // namespace
