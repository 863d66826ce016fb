#include "client_test.h"

#include "driver_client/application_requests.h"
#include "driver_client/collection_requests.h"
#include "driver_client/event_file_requests.h"

namespace {

using sim::Bytes;
using sim::Hex;
using sim::Words;

constexpr oxa::guid_t Guid = {0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};
const Bytes GuidBytes = Hex("01020304 05060708 090a0b0c 0d0e0f10");

class ApplicationRequestsTest : public ClientTest {
protected:
    static const FilterParameterBlock* AsBlock(const Bytes& bytes) {
        return reinterpret_cast<const FilterParameterBlock*>(bytes.data());
    }

    uint32_t answer = 0;
};

TEST_F(ApplicationRequestsTest, ApplicationAndFilterRequestsOnTheWire) {
    const Bytes longRecord = Words({40, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const auto* registration = reinterpret_cast<const ApplicationRegistrationRecord*>(longRecord.data());
    const uint64_t items[] = {0x1'00000002, 0x3'00000004};
    const Bytes four = Words({77});
    uint32_t inOut = 5;
    uint32_t capacity = sizeof answer;

    ExpectOnTheWire({
        {"3ea", [&] { return QRT_AgRequest3ea(application, &inOut, 6, 7, 8); }, Wire(0x3ea, Words({5, 6, 7, 8})), four},
        {"unregister", [&] { return QRT_AgApplicationUnregister(application, 3); }, Wire(0x3eb, Words({3, 0}))},
        {"register", [&] { return QRT_AgApplicationRegisterEx(application, registration, &answer); },
         Wire(0x3ec, longRecord), four},
        {"delete", [&] { return QRT_AgFilterDel(application, 3, 4); }, Wire(0x3f4, Words({3, 4}).Zeros(16))},
        {"delete alt", [&] { return QRT_AgFilterDelAlt(application, 4, 3); }, Wire(0x3f4, Words({3, 4}).Zeros(16))},
        {"delete by id", [&] { return QRT_AgFilterDelByPersistentId(application, 3, &Guid); },
         Wire(0x3f4, Words({3, 0}).Append(GuidBytes))},
        {"3f5", [&] { return QRT_AgRequest3f5(application, 3); }, Wire(0x3f5, Words({3, 0}))},
        {"size", [&] { return QRT_AgFilterTransmit3SizeGet(application, 3, 4, nullptr, &answer); },
         Wire(0x3f6, Words({3, 4}).Zeros(16)), four},
        {"3f8", [&] { return QRT_AgRequest3f8(application, 3, 4, &answer); }, Wire(0x3f8, Words({3, 4}).Zeros(16)),
         four},
        {"3fa", [&] { return QRT_AgRequest3fa(application, 3, 4); }, Wire(0x3fa, Words({3, 4}).Zeros(16))},
        {"3fb", [&] { return QRT_AgRequest3fb(application, 3, 4); }, Wire(0x3fb, Words({3, 4}).Zeros(16))},
        {"save", [&] { return QRT_AgFilterSavePermanent(application, 3); }, Wire(0x3fc, Words({3, 0}))},
        {"reset", [&] { return QRT_AgResetVerdictCache(application, 3); }, Wire(0x3fd, Words({3, 0}))},
        {"3fe", [&] { return QRT_AgRequest3fe(application, 3, 0xfe); }, Wire(0x3fe, Hex("03000000 fe000000"))},
        {"3ff", [&] { return QRT_AgRequest3ff(plain, 3); }, Wire(0x3ff, Words({3, 0}))},
        {"400", [&] { return QRT_AgRequest400(plain, 3, 1); }, Wire(0x400, Words({3, 1}))},
        {"402", [&] { return QRT_AgFilterDeletePermanent(application, 3); }, Wire(0x402, Words({3, 0}))},
        {"403", [&] { return QRT_AgRequest403(plain, 3, 1); }, Wire(0x403, Words({3, 1}))},
        {"404", [&] { return QRT_AgRequest404(plain, 3, &answer); }, Wire(0x404, Words({3, 0})), four},
        {"407", [&] { return QRT_AgRequest407(application, 3, &answer); }, Wire(0x407, Words({3, 0})), four},
        {"408", [&] { return QRT_AgRequest408(application, 3, 4); }, Wire(0x408, Words({3, 4}))},
        {"409", [&] { return QRT_AgRequest409(application, 3, 4, items, 2); },
         Wire(0x409, Words({3, 4, 2, 2, 1, 4, 3, 0}))},
        {"409 empty", [&] { return QRT_AgRequest409(application, 3, 4, nullptr, 0); },
         Wire(0x409, Words({3, 4, 0, 0}))},
        {"offline", [&] { return QRT_AgGetOfflineEvents(plain, 3, &answer, &capacity); }, Wire(0x7f, Words({3})), four},
    });
    EXPECT_EQ(inOut, 77u);
}

TEST_F(ApplicationRequestsTest, TheFilterRecordPacksItsScheduleAndParameters) {
    const Bytes schedule = Words({24, 2, 1, 0, 60, 120});
    const Bytes first = Words({1, 2, 3, 4, 0xaabbccdd});
    const Bytes second = Words({5, 6, 7, 6}).Text(L"abc");
    const FilterParameterBlock* const parameters[] = {AsBlock(first), AsBlock(second)};
    const uint32_t options[] = {0, 5};
    const qrt::FilterSettings full = {11, &Guid, 12,          13,         14, 15, 16, 17,
                                      18, 19,    &options[1], parameters, 2,  20, 21, schedule.data()};
    const auto fullRecord = [&](uint32_t word56, uint32_t word60) {
        return Words({154, 7, 11, 5, 14, 15, 16, 19, 13, 12, word56, word60, 20, 21, 112, 2})
            .Append(GuidBytes)
            .Append(Words({88, 0}).Append(schedule).Append(first).Append(second));
    };

    ExpectOnTheWire({
        {"bare", [&] { return QRT_AgFilterAdd(application, {}, nullptr); },
         Wire(0x3f3, Words({88, 5}).PadTo(56).U32(88).PadTo(88)), Words({1})},
        {"option 0", [&] { return QRT_AgFilterAdd(application, {.option = &options[0]}, nullptr); },
         Wire(0x3f3, Words({88, 6}).PadTo(56).U32(88).PadTo(88)), Words({1})},
        {"full", [&] { return QRT_AgFilterAdd(application, full, nullptr); }, Wire(0x3f3, fullRecord(0, 0)),
         Words({1})},
        {"other command", [&] { return QRT_SendFilterAddRequest(plain, qrt::Command(0x54), full, &answer); },
         Wire(0x54, fullRecord(17, 18)), Words({42})},
    });
    EXPECT_EQ(answer, 42u);
}

TEST_F(ApplicationRequestsTest, BadArgumentsAndTheWrongClientSendNothing) {
    const Bytes oddSchedule = Words({12, 0, 0});
    const Bytes wrapping = Words({1, 2, 3, 0xfffffff8});
    const FilterParameterBlock* const blocks[] = {AsBlock(wrapping), nullptr};
    const uint64_t item = 0;
    uint32_t tooSmall = 3;
    driver.ClearRequests();

    for (const qrt::FilterSettings& bad : {qrt::FilterSettings{.schedule = oddSchedule.data()},
                                           {.parameterCount = 1},
                                           {.parameters = blocks},
                                           {.parameters = blocks, .parameterCount = 1},
                                           {.parameters = blocks + 1, .parameterCount = 1}})
        EXPECT_CODE(QRT_AgFilterAdd(application, bad, &answer), 0x80070057);
    for (const uint32_t size : {24, 36}) {
        const ApplicationRegistrationRecord record = {.m_Size = size};
        EXPECT_CODE(QRT_AgApplicationRegisterEx(application, &record, &answer), 0x80070057);
    }
    EXPECT_CODE(QRT_AgApplicationRegisterEx(application, nullptr, &answer), 0x80070057);
    EXPECT_CODE(QRT_AgFilterDelByPersistentId(application, 1, nullptr), 0x80070057);
    EXPECT_CODE(QRT_AgRequest409(application, 1, 2, &item, 0), 0x80070057);
    EXPECT_CODE(QRT_AgRequest409(application, 1, 2, &item, 0x20000000), 0x80070057);
    EXPECT_CODE(QRT_AgGetOfflineEvents(application, 1, &answer, &tooSmall), 0x80070057);
    EXPECT_CODE(QRT_OpenCollection(application, 1, 2, nullptr, &answer), 0x80070057);

    EXPECT_CODE(QRT_AgFilterAdd(plain, {}, &answer), 0x8000ffff);
    EXPECT_CODE(QRT_AgFilterDel(plain, 1, 2), 0x8000ffff);
    EXPECT_CODE(QRT_AgResetVerdictCache(plain, 1), 0x8000ffff);
    EXPECT_EQ(driver.Requests(), Requests{});
}

TEST_F(ApplicationRequestsTest, AShortReplyIsAFailureButForAnAddedFilter) {
    for (const uint32_t command : {0x3ec, 0x404, 0x407, 0x6a4, 0x6a6})
        driver.Answer(command, Hex("0102"));
    const ApplicationRegistrationRecord record;

    // The driver has added the filter, which the caller must be able to register and remove.
    for (const Bytes& reply : {Bytes(), Hex("0102"), Words({7, 8})}) {
        driver.Answer(0x3f3, reply);
        answer = 5;
        EXPECT_OK(QRT_AgFilterAdd(application, {}, &answer));
        EXPECT_EQ(answer, 5u);
    }
    answer = 0;

    EXPECT_CODE(QRT_AgApplicationRegisterEx(application, &record, &answer), 0x8000ffff);
    EXPECT_CODE(QRT_AgRequest404(application, 1, &answer), 0x8007000d);
    EXPECT_CODE(QRT_AgRequest407(application, 1, &answer), 0x8000ffff);
    EXPECT_CODE(QRT_CreateCollection(application, 1, 2, nullptr, &answer), 0x8007000d);
    EXPECT_EQ(answer, 0u);
    EXPECT_CODE(QRT_CollectionRequest6a6(application, {1, 2}, &answer), 0x8007000d);
}

TEST_F(ApplicationRequestsTest, ADescriptionIsHandedOutOnlyWhole) {
    void* description = nullptr;
    for (const auto& [announced, delivered] : {std::pair{0u, 0u}, {12, 12}, {20, 16}, {16, 20}}) {
        driver.Answer(0x3f6, Words({announced}));
        driver.Answer(0x3f7, Bytes(delivered));
        EXPECT_CODE(QRT_AgFilterTransmit3(application, 3, &Guid, &description), 0x8000ffff) << announced;
    }
    EXPECT_EQ(description, nullptr);

    driver.Answer(0x3f7, Words({1, 2, 3, 4}));
    ASSERT_OK(QRT_AgFilterTransmit3(application, 3, &Guid, &description));
    EXPECT_EQ(Bytes::From(description, 16), Words({1, 2, 3, 4}));
    EXPECT_EQ(driver.Requests(0x3f7).back(), Wire(0x3f7, Words({3, 0}).Append(GuidBytes)));
    EXPECT_EQ(Tags().back(), 3016u);
    Free(this, &description);
}

TEST_F(ApplicationRequestsTest, TheFileOfAnEventIsReportedOnlyFromALongEnoughReply) {
    const uint32_t event = 0x55;
    Bytes out(16, 0xee);
    uint32_t flags = 0xee;

    driver.Answer(sim::FileContext(0xe), Bytes(11));
    driver.Answer(sim::FileContext(0xf), Bytes(15));
    EXPECT_CODE(QRT_GetFileIdForEvent(application, &event, out.data()), 0x8007000d);
    EXPECT_CODE(QRT_Ostrel3_QueryFileForEvent(application, &event, out.data(), &flags), 0x8007000d);
    EXPECT_CODE(QRT_GetFileIdForEvent(application, nullptr, out.data()), 0x80070057);
    EXPECT_CODE(QRT_GetFileIdForEvent(plain, &event, out.data()), 0x8000ffff);
    EXPECT_EQ(out, Bytes(16, 0xee));

    driver.Answer(sim::FileContext(0xe), Words({1, 2, 3}));
    EXPECT_OK(QRT_GetFileIdForEvent(application, &event, out.data()));
    EXPECT_EQ(out, Words({1, 2, 3, 0}));
    EXPECT_EQ(driver.Requests().back(), Wire(6, Words({0x55, 0xe, 0, 0, 0})));

    driver.Answer(sim::FileContext(0xf), Words({4, 5, 6, 7, 8}));
    EXPECT_OK(QRT_Ostrel3_QueryFileForEvent(application, &event, out.data(), &flags));
    EXPECT_EQ(out, Words({4, 5, 6, 7}));
    EXPECT_EQ(flags, 8u);
    EXPECT_EQ(driver.Requests().back(), Wire(6, Words({0x55, 0xf, 0, 0, 0})));
}

TEST_F(ApplicationRequestsTest, CollectionRequestsOnTheWire) {
    const qrt::CollectionKey key = {3, 4};
    const Bytes seven = Words({7});
    const Bytes strings = Bytes().U32(2).Text(L"a").U32(4).Text(L"bc");
    std::array<uint8_t, 16> sixteen;

    ExpectOnTheWire({
        {"create", [&] { return QRT_CreateCollection(plain, 3, 5, nullptr, &answer); },
         Wire(0x6a4, Words({3, 5, 0}).Zeros(16)), seven},
        {"create persistent", [&] { return QRT_CreateCollection(application, 3, 5, &Guid, &answer); },
         Wire(0x6a4, Words({3, 5, 3}).Append(GuidBytes)), seven},
        {"open", [&] { return QRT_OpenCollection(plain, 3, 5, &Guid, &answer); },
         Wire(0x6a5, Words({3, 5}).Append(GuidBytes)), seven},
        {"6a6", [&] { return QRT_CollectionRequest6a6(plain, key, &answer); }, Wire(0x6a6, Words({3, 4})), seven},
        {"6a7", [&] { return QRT_CollectionRequest6a7(plain, key, &sixteen); }, Wire(0x6a7, Words({3, 4})), GuidBytes},
        {"release", [&] { return QRT_ReleaseCollection(plain, key); }, Wire(0x6a8, Words({3, 4}))},
        {"delete", [&] { return QRT_DeletePersistentCollectionAlt(plain, Guid, 3); },
         Wire(0x6a9, Words({3}).Append(GuidBytes))},
        {"save", [&] { return QRT_SaveCollection(plain, key); }, Wire(0x6aa, Words({3, 4}))},
        {"match", [&] { return QRT_CollectionMatch(plain, key, seven); }, Wire(0x6ab, Words({3, 4, 4, 7, 0}))},
        {"add", [&] { return QRT_CollectionAdd(plain, key, seven); }, Wire(0x6ac, Words({3, 4, 4, 7, 0}))},
        {"remove", [&] { return QRT_CollectionRemove(plain, key, seven); }, Wire(0x6ad, Words({3, 4, 4, 7, 0}))},
        {"modify strings", [&] { return QRT_StringCollectionModify(plain, key, strings, seven); },
         Wire(0x6ae, Words({3, 4, 14, 4}).Append(strings).U32(7).U32(0))},
        {"modify numbers", [&] { return QRT_UlongCollectionModify(plain, key, {}, seven); },
         Wire(0x6af, Words({3, 4, 0, 4, 7, 0}))},
        {"set strings", [&] { return QRT_StringCollectionSet(plain, key, strings); },
         Wire(0x6b0, Words({3, 4, 14}).Append(strings).U32(0))},
        {"set numbers", [&] { return QRT_UlongCollectionSet(plain, key, {}); }, Wire(0x6b1, Words({3, 4, 0, 0}))},
        {"clear", [&] { return QRT_ClearCollection(plain, key); }, Wire(0x6b2, Words({3, 4}))},
        {"get strings", [&] { return QRT_StringCollectionGet(plain, key, {}, &answer); }, Wire(0x6b3, Words({3, 4}))},
        {"get numbers", [&] { return QRT_UlongCollectionGet(plain, key, {}, &answer); }, Wire(0x6b4, Words({3, 4}))},
    });

    EXPECT_OK(QRT_CollectionAdd(plain, key, Bytes(4063)));
    EXPECT_TRUE(Tags().empty());
    EXPECT_OK(QRT_CollectionAdd(plain, key, Bytes(4064)));
    EXPECT_EQ(Tags(), std::vector{3022u});
}

} // namespace
