#include "client_test.h"

#include "driver_client/event_file_requests.h"
#include "driver_client/file_status_requests.h"
#include "driver_client/opaque_file_requests.h"

namespace {

using sim::Bytes;
using sim::Words;

class FileRequestsTest : public ClientTest {
protected:
    static constexpr uint64_t Handle = 0x2222'2222'1111'1111;
    static Bytes OnHandle() { return Words({0x11111111, 0x22222222}); }

    const uint8_t block[3] = {0xa, 0xb, 0xc};
    const uint32_t event[13] = {0x77};
    uint8_t buffer[16] = {};
    uint32_t size = 16;
    uint32_t value = 0xdead;
    uint64_t word = 0xdead;
    uint64_t times[3] = {};
};

TEST_F(FileRequestsTest, PseudoFilesOnTheWire) {
    const auto open = [](uint32_t access, const wchar_t* name) {
        return Wire(0x97, Words({access, 7, 1, 0x28, 0, 0, 3}).Text(name));
    };
    uint64_t handle = 0;
    uint32_t handleSize = 16;
    oxa::hash::md5_t digest;

    ExpectOnTheWire({
        {"open", [&] { return QRT_PseudoFileOpen(plain, L"\\D", 0x81, &handle); }, open(0x81, L"\\D"), OnHandle()},
        {"open ex", [&] { return QRT_PseudoFileOpenChecked(plain, L"x", buffer, &handleSize); }, open(0x100001, L"x"),
         Bytes(12)},
        {"read", [&] { return QRT_PseudoFileRead(plain, Handle, buffer, 0x5'0000'0004, &size); },
         Wire(0x98, Words({16, 4, 5}).Append(OnHandle()).Zeros(8)), Bytes(6)},
        {"read ex", [&] { return QRT_PseudoFileReadEx(plain, block, 3, buffer, 0, &size); },
         Wire(0x98, sim::Hex("06000000 00000000 00000000 0a0b0c").Zeros(8))},
        {"close", [&] { return QRT_PseudoFileClose(plain, Handle); }, Wire(0x99, OnHandle())},
        {"close ex", [&] { return QRT_PseudoFileCloseEx(plain, block, 3); }, Wire(0x99, sim::Hex("0a0b0c"))},
        {"size", [&] { return QRT_PseudoFileGetSize(plain, Handle, &word); }, Wire(0x9b, OnHandle()), Bytes(8)},
        {"9a", [&] { return QRT_PseudoFileRequest9a(plain, Handle, &value); }, Wire(0x9a, OnHandle())},
        {"info", [&] { return QRT_GetFileInfo(plain, Handle, &value, &word, times, times + 1, times + 2); },
         Wire(0x9d, OnHandle()), Words({0x20}).U64(1).U64(2).U64(3).U64(4)},
        {"md5", [&] { return QRT_GetFileMD5(plain, Handle, &digest); }, Wire(0x613, OnHandle()), Bytes(16)},
    });
    EXPECT_EQ(handle, Handle);
    EXPECT_EQ(handleSize, 12u);
    EXPECT_EQ((std::vector<uint64_t>{value, word, times[0], times[1], times[2]}),
              (std::vector<uint64_t>{0x20, 1, 2, 3, 4}));

    driver.Answer(0x97, OnHandle());
    EXPECT_OK(QRT_PseudoFileOpen(plain, std::wstring(3000, L'a').c_str(), 1, &handle));
    EXPECT_EQ(Tags(), std::vector<uint32_t>{3015});
}

TEST_F(FileRequestsTest, StatusWordsOnTheWire) {
    const auto update = [](uint32_t command, uint64_t mask, uint64_t bits) {
        return Wire(command, OnHandle().U64(mask).U64(bits));
    };
    const Bytes status = Bytes().U64(0x1'0000'00df);
    uint32_t statuses[2] = {};

    ExpectOnTheWire({
        {"get trust", [&] { return QRT_GetFileTrustWhitelistStatus(plain, Handle, statuses); }, Wire(0x60e, OnHandle()),
         status},
        {"set trust", [&] { return QRT_SetFileTrustStatus(plain, Handle, 6, 4); }, update(0x60f, 6, 4)},
        {"set trust status", [&] { return QRT_SetFileTrustWhitelistStatus(plain, Handle, 0xffffffff); },
         update(0x60f, 0x60, 0xffff'ffff'ffff'ffe0)},
        {"get flags", [&] { return QRT_GetFileStatusFlags(plain, Handle, &word); }, Wire(0x610, OnHandle()), status},
        {"get status", [&] { return QRT_GetFileWhitelistStatus(plain, Handle, statuses + 1); }, Wire(0x610, OnHandle()),
         status},
        {"set flags", [&] { return QRT_UpdateFileStatusFlags(plain, Handle, 3, 1); }, update(0x611, 3, 1)},
        {"set status", [&] { return QRT_SetFileWhitelistStatus(plain, Handle, 3); }, update(0x611, 0x60, 0x60)},
    });
    EXPECT_EQ(word, 0x1'0000'00dfu);
    EXPECT_EQ(statuses[0], 2u);
    EXPECT_EQ(statuses[1], 2u);
}

TEST_F(FileRequestsTest, EventFilesOnTheWire) {
    driver.Answer(sim::FileContext(9), Bytes(40));
    for (const uint32_t subCommand : {0x0, 0x3, 0x11})
        driver.Answer(sim::FileContext(subCommand), Bytes().U64(0x20));
    for (const uint32_t subCommand : {0x12, 0x19})
        driver.Answer(sim::FileContext(subCommand));
    NT_FILE_BASIC_INFORMATION information;

    EXPECT_OK(QRT_ReadFileForEvent(application, event, 0x5'0000'0004, buffer, &size));
    EXPECT_OK(QRT_GetFileSizeForEvent(application, event, &word));
    EXPECT_OK(QRT_GetFileBasicInfoForEvent(application, event, &information));
    EXPECT_OK(QRT_GetFileTrustStatusForEvent(application, &word, event));
    EXPECT_OK(QRT_SetFileTrustStatusForEvent(application, event, 4, 0));
    EXPECT_OK(QRT_GetEventFileWhitelistStatus(plain, 0x78, &value));
    EXPECT_OK(QRT_SetEventFileWhitelistStatus(plain, 0x78, 2));
    EXPECT_OK(QRT_EventFileRequest19(plain, 0x78));
    EXPECT_OK(QRT_AgSendFileContextRequest(application, event, Words({9, 0x19, 1}).data(), 12, nullptr, nullptr));

    EXPECT_EQ(value, 1u);
    EXPECT_EQ(driver.Requests(), (Requests{
                                     Wire(6, Words({0x77, 0, 4, 5, 0})),
                                     Wire(6, Words({0x77, 3, 0, 0, 0})),
                                     Wire(6, Words({0x77, 9, 0, 0, 0})),
                                     Wire(6, Words({0x77, 0x11, 0, 0, 0})),
                                     Wire(6, Words({0x77, 0x12, 0, 0, 0}).U64(4).U64(0)),
                                     Wire(6, Words({0x78, 0x11, 0, 0, 0})),
                                     Wire(6, Words({0x78, 0x12, 0, 0, 0x10}).U64(0x60).U64(0x40)),
                                     Wire(6, Words({0x78, 0x19, 0, 0, 0})),
                                     Wire(6, Words({0x77, 0x19, 1})),
                                 }));
}

TEST_F(FileRequestsTest, OpaqueRequestsOnTheWire) {
    qrt::SizedBlock<88> small;
    qrt::SizedBlock<116> large;
    uint32_t second = 0;

    ExpectOnTheWire({
        {"b4", [&] { return QRT_Requestb4(plain, 1, 2); }, Wire(0xb4, Words({1, 2})), Bytes{1}},
        {"bf",
         [&] {
             return QRT_Requestbf(plain, {1, 2, 3, 4, 5, 6, 7}, L"ab", &value);
         },
         Wire(0xbf, Words({0, 1, 2, 3, 4, 5, 6, 7, 4}).Text(L"ab")), Words({8, 9})},
        {"c0",
         [&] {
             return QRT_Requestc0(plain, {1, 2, 3, 4, 5}, L"", &value);
         },
         Wire(0xc0, Words({0, 1, 2, 3, 4, 5, 0})), Words({8, 9})},
        {"5dc", [&] { return QRT_Request5dc(plain, nullptr, &second); }, Wire(0x5dc), Words({8, 9})},
        {"5dd", [&] { return QRT_Request5dd(plain, &small); }, Wire(0x5dd, Words({88})), Bytes(88)},
        {"5de", [&] { return QRT_Request5de(plain, &large); }, Wire(0x5de, Words({116})), Bytes(116)},
        {"612", [&] { return QRT_Request612(plain, 5, buffer, 7); }, Wire(0x612, Words({5})), Bytes(7)},
        {"780", [&] { return QRT_Request780(plain, 1, 2); }, Wire(0x780, Words({1, 2}))},
        {"834", [&] { return QRT_Request834(plain, -2); }, Wire(0x834, Words({0xfffffffe, 0xffffffff}))},
    });
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(second, 9u);

    driver.Answer(0xb4, Bytes{0});
    EXPECT_CODE(QRT_Requestb4(plain, 1, 2), 1);
    driver.Fail(0xb4, E_ACCESSDENIED);
    EXPECT_CODE(QRT_Requestb4(plain, 1, 2), 0x80070005);
}

TEST_F(FileRequestsTest, RefusedArgumentsSendNothing) {
    qrt::SizedBlock<88> wrongSize = {87};
    uint32_t nothing = 0;

    for (const wchar_t* name : {L"C:\\a", L"", static_cast<const wchar_t*>(nullptr)})
        EXPECT_CODE(QRT_PseudoFileOpen(plain, name, 1, &word), 0x80070057);
    EXPECT_CODE(QRT_PseudoFileOpenEx(plain, L"x", buffer, &nothing), 0x80070057);
    EXPECT_CODE(QRT_PseudoFileRead(plain, 0, buffer, 0, &size), 0x80070057);
    EXPECT_CODE(QRT_PseudoFileRead(plain, Handle, buffer, 0, &nothing), 0x80070057);
    EXPECT_CODE(QRT_PseudoFileReadEx(plain, block, 0xfffffff0, buffer, 0, &size), 0x80070057);
    EXPECT_CODE(QRT_PseudoFileClose(plain, 0), 0x80070057);
    EXPECT_CODE(QRT_GetFileInfo(plain, Handle, &value, nullptr, times, times, times), 0x80070057);
    EXPECT_CODE(QRT_GetFileTrustStatusForEvent(application, &word, nullptr), 0x80070057);
    EXPECT_CODE(QRT_GetFileTrustStatusForEvent(plain, &word, event), 0x8000ffff);
    EXPECT_CODE(QRT_SetFileTrustStatusForEvent(plain, event, 2, 2), 0x8000ffff);
    EXPECT_CODE(QRT_AgSendFileContextRequest(plain, event, buffer, 16, nullptr, nullptr), 0x8000ffff);
    EXPECT_CODE(QRT_Request5dd(plain, &wrongSize), 0x80070018);
    EXPECT_EQ(driver.Requests(), Requests{});
}

TEST_F(FileRequestsTest, ShortRepliesFail) {
    for (const uint32_t command : {0x97, 0x9b, 0x610, 0x5dc, 0x612})
        driver.Answer(command, Bytes(7, 0x60));
    driver.Answer(0x9d, Bytes(35));
    driver.Answer(0xbf);

    EXPECT_CODE(QRT_PseudoFileOpen(plain, L"x", 1, &word), 0x8007000d);
    EXPECT_CODE(QRT_PseudoFileOpenEx(plain, L"x", buffer, &size), 0x8007000d);
    EXPECT_CODE(QRT_PseudoFileGetSize(plain, Handle, &word), 0x8007000d);
    EXPECT_CODE(QRT_GetFileInfo(plain, Handle, &value, &word, times, times, times), 0x8007000d);
    EXPECT_CODE(QRT_Request5dc(plain, &value, &value), 0x8007000d);
    EXPECT_CODE(QRT_Request612(plain, 0, buffer, 8), 0x8007000d);
    EXPECT_CODE(QRT_Requestbf(plain, {}, L"", &value), 0x80004005);
    EXPECT_EQ(word, 0xdeadu);
    EXPECT_EQ(value, 0xdeadu);

    EXPECT_CODE(QRT_GetFileWhitelistStatus(plain, Handle, &value), 0x8007000d);
    EXPECT_EQ(value, 0u);
}

} // namespace
