#include "client_test.h"

#include "driver_client/process_requests.h"
#include "sim/driver/processes.h"
#include "sim/windows/guard_page.h"

namespace {

using sim::Bytes;
using sim::ListItem;
using sim::Words;

using ProcessRequestsTest = ClientTest;

std::wstring TextOf(const qrt::ItemText& text) {
    return oxa::ReadText(text.Bytes());
}

const Bytes EveryItem = ListItem(1, Words({11}))
                            .Append(ListItem(2, Words({12})))
                            .Append(ListItem(12, Words({1, 2, 3, 4, 5})))
                            .Append(ListItem(16, sim::Hex("aabbcc")))
                            .Append(ListItem(3, Bytes().TerminatedText(L"image")))
                            .Append(ListItem(4, Bytes().U16(0)))
                            .Append(ListItem(5, Bytes().Text(L"run")))
                            .Append(ListItem(6, Bytes().U64(6)))
                            .Append(ListItem(10, Words({10})))
                            .Append(ListItem(14, Bytes().U64(14)))
                            .Append(ListItem(15, Bytes().U64(15)))
                            .Append(ListItem(17, Words({17})));

TEST_F(ProcessRequestsTest, EachListIsProbedAndFetchedWithItsSpareAndTag) {
    const struct {
        Bytes request;
        std::function<HRESULT(uint32_t*, void**)> get;
        size_t capacity;
        uint32_t tag;
    } cases[] = {
        {Wire(0xd), std::bind_front(QRT_GetProcessList, application), 2060, 3010},
        {Wire(0x18), std::bind_front(QRT_GetList18, plain), 4108, 3010},
        {Wire(0xe, Words({7})), std::bind_front(QRT_GetList0e, plain, 7), 2060, 3011},
    };
    for (const auto& row : cases) {
        size_t capacity = 0;
        driver.ClearRequests();
        driver.On(sim::U32At(row.request, 4), [&](sim::Exchange& exchange) {
            capacity = exchange.room.size();
            return exchange.Reply(capacity == 4 ? Words({12}) : Words({1, 4, 9}));
        });
        uint32_t size = 0;
        void* list = nullptr;
        ASSERT_OK(row.get(&size, &list));
        EXPECT_EQ(Bytes::From(list, size), Words({1, 4, 9}));
        EXPECT_EQ(driver.Requests(), Requests(2, row.request));
        EXPECT_EQ(std::pair(capacity, Tags().back()), std::pair(row.capacity, row.tag));
        memory.Free(list);
    }
}

TEST_F(ProcessRequestsTest, AListFetchFailsOnBadSizesAndEndlessGrowth) {
    const struct {
        Bytes probe;
        Bytes later;
        uint32_t count;
        uint32_t code;
        size_t requests;
    } cases[] = {
        {Words({0}), {}, 0, 0x8007000d, 1},
        {sim::Hex("0800"), {}, 0, 0x8007000d, 1},
        {Words({0xfffff800}), {}, 0, 0x8007000d, 1},
        {Words({8}), sim::Hex("080000"), 3, 0x8007000d, 2},
        {Words({8}), Words({0xffffffff}), 4, 0x8007000d, 2},
        {Words({8}), Words({9000}), 4, 0x800700ea, 6},
        {Words({8}), Words({1, 0}), 2057, 0x8000ffff, 2},
    };
    for (const auto& row : cases) {
        driver.ClearRequests();
        driver.On(0xd, [&](sim::Exchange& exchange) {
            if (exchange.room.size() == 4)
                return exchange.Reply(row.probe);
            exchange.Reply(row.later);
            exchange.returned = row.count;
            return S_OK;
        });
        uint32_t size = 1;
        void* list = &size;
        EXPECT_CODE(QRT_GetProcessList(application, &size, &list), row.code);
        EXPECT_EQ(driver.Requests().size(), row.requests);
        EXPECT_FALSE(size || list);
    }

    uint32_t size = 0;
    void* list = nullptr;
    EXPECT_CODE(QRT_GetList0e(plain, 0, &size, &list), 0x80070057);
    EXPECT_CODE(QRT_GetProcessList(nullptr, &size, &list), 0x80070057);
    memory.failure.Arm(1);
    EXPECT_CODE(QRT_GetProcessList(plain, &size, &list), 0x8007000e);
}

TEST_F(ProcessRequestsTest, ASnapshotOfAGrowingListYieldsEveryProcessUnderBothEndings) {
    for (const Bytes& ending : {Bytes(), Words({0})}) {
        const Bytes last = ListItem(1, Words({22})).Append(ListItem(5, Bytes(140000, 'x')));
        driver.Use<sim::Processes>().SetLists({EveryItem, Bytes(EveryItem).Append(last).Append(ending)});
        ProcessSnapshot* snapshot = nullptr;
        ASSERT_OK(QRT_OpenProcessSnapshot(plain, &snapshot));

        ProcessEntry entry = {};
        entry.m_Spare1 = 77;
        ASSERT_OK(QRT_NextProcessEntry(snapshot, &entry));
        EXPECT_EQ(Bytes::From(&entry, 40), Words({11, 77, 14, 0, 12, 0, 15, 0, 6, 0}));
        EXPECT_EQ(TextOf({entry.m_ImagePath.m_Characters, entry.m_ImagePath.m_Length}), L"image");
        EXPECT_EQ(entry.m_ImagePath.m_Length, 5);
        EXPECT_EQ(entry.m_StartingDirectory.m_Characters, nullptr);
        EXPECT_EQ(entry.m_CommandLine.m_Length, 3);
        EXPECT_EQ(Bytes::From(entry.m_Digest, entry.m_DigestSize), Words({1, 2, 3, 4, 5}));

        ASSERT_OK(QRT_NextProcessEntry(snapshot, &entry));
        EXPECT_EQ(Bytes::From(&entry, 40), Words({22, 77}).PadTo(40));
        EXPECT_FALSE(entry.m_ImagePath.m_Characters || entry.m_ImagePath.m_Length || entry.m_Digest);
        EXPECT_EQ(entry.m_CommandLine.m_Length, 65535);
        EXPECT_EQ(snapshot->m_Cursor, snapshot->m_End);
        EXPECT_CODE(QRT_NextProcessEntry(snapshot, &entry), 0x80070057);

        EXPECT_OK(QRT_ResetProcessSnapshot(snapshot));
        EXPECT_OK(QRT_NextProcessEntry(snapshot, &entry));
        EXPECT_EQ(entry.m_Value1, 11u);
        EXPECT_OK(QRT_CloseProcessSnapshot(plain, snapshot));
    }

    ProcessSnapshot* snapshot = nullptr;
    driver.Fail(0xd, E_ACCESSDENIED);
    EXPECT_CODE(QRT_OpenProcessSnapshot(plain, &snapshot), 0x80070005);
}

TEST(ProcessRecordsTest, EachReaderKnowsItsOwnItemsAndEndsWithItsOwnCodes) {
    const struct {
        decltype(&QRT_ParseProcessRecord) read;
        std::vector<uint64_t> fields;
        uint32_t atEnd;
        uint32_t atTerminator;
    } readers[] = {
        {QRT_ParseProcessRecord, {11, 12, 6, 20, 14, 15, 3, 10, 17}, 1, 1},
        {QRT_ParseProcessRecordV3, {11, 12, 6, 20, 14, 15, 3, 0, 0}, 1, 1},
        {QRT_ParseProcessRecordV2, {11, 12, 6, 20, 0, 0, 0, 0, 0}, 0x80070057, 0x80004005},
        {QRT_ParseProcessRecordStrings, {11, 12, 6, 0, 0, 0, 0, 0, 0}, 0x80070057, 0x80004005},
    };
    const Bytes list = Bytes(EveryItem).U32(0);
    for (const auto& reader : readers) {
        uint32_t offset = 0;
        qrt::ProcessRecord record;
        EXPECT_OK(reader.read(list.data(), EveryItem.size(), &offset, &record));
        EXPECT_EQ(reader.fields, (std::vector<uint64_t>{record.value1, record.value2, record.value6,
                                                        record.digest.size(), record.value14, record.value15,
                                                        record.startingUserId.size(), record.value10, record.value17}));
        EXPECT_EQ(TextOf(record.imagePath) + TextOf(record.commandLine), L"imagerun");
        EXPECT_CODE(reader.read(list.data(), EveryItem.size(), &offset, &record), reader.atEnd);
        EXPECT_CODE(reader.read(list.data(), list.size(), &offset, &record), reader.atTerminator);
        EXPECT_EQ(offset, EveryItem.size());
        offset = 12;
        EXPECT_CODE(reader.read(list.data(), list.size(), &offset, &record), 0x80004005);
        // However far past the end of however short a list: a size minus such an offset wraps round to a small number.
        for (const uint32_t size : {uint32_t(list.size()), 4u}) {
            for (const uint32_t past : {size + 1, 0xffffffffu}) {
                offset = past;
                EXPECT_CODE(reader.read(list.data(), size, &offset, &record), 0x80070057) << size << " " << past;
                EXPECT_EQ(offset, past);
            }
        }
    }
}

TEST(ProcessRecordsTest, AListCutAnywhereIsNeverOverReadAndEndsWithItsLastWholeItem) {
    constexpr uint32_t ItemHeadSize = 8;
    const std::vector<uint32_t> itemEnds = {12, 24, 52, 63, 83, 93, 107, 123, 135, 151, 167, 179};
    for (uint32_t size = 1; size <= EveryItem.size(); ++size) {
        SCOPED_TRACE(size);
        const sim::GuardedBytes cut(sim::BytesAt(EveryItem, 0, size));
        uint32_t offset = 0;
        qrt::ProcessRecord record;
        const HRESULT hr = QRT_ParseProcessRecord(cut.Data(), size, &offset, &record);

        // Fewer bytes than an item's head are padding.
        uint32_t lastEnd = 0;
        for (const uint32_t end : itemEnds)
            lastEnd = end <= size ? end : lastEnd;
        const bool padded = size - lastEnd < ItemHeadSize;
        EXPECT_EQ(hr, !padded ? E_FAIL : lastEnd == 0 ? S_FALSE : S_OK);
        EXPECT_EQ(std::tuple(offset, record.value1), hr == S_OK ? std::tuple(lastEnd, 11u) : std::tuple(0u, 0u));
        EXPECT_EQ(TextOf(record.commandLine), hr == S_OK && size >= 107 ? L"run" : L"");
    }
}

TEST(ProcessRecordsTest, TheOtherListsOpenWithTheirName) {
    const Bytes list = ListItem(3, Bytes().Text(L"one"))
                           .Append(ListItem(7, Words({7})))
                           .Append(ListItem(8, Words({8})))
                           .Append(ListItem(9, Words({9, 1})))
                           .Append(ListItem(3, Bytes().TerminatedText(L"two")))
                           .Append(ListItem(7, Words({7, 7, 7})))
                           .Append(ListItem(10, Words({10})))
                           .Append(ListItem(11, Bytes().Text(L"more")))
                           .Append(ListItem(12, Words({12, 1})));
    uint32_t offset = 0;
    qrt::ListRecord record;
    ASSERT_OK(QRT_ParseListRecord(list.data(), list.size(), &offset, &record));
    EXPECT_EQ(std::tuple(TextOf(record.name), record.value7, record.value8, record.value9),
              std::tuple(L"one", 7ull, 8u, 0x1'00000009ull));

    uint32_t second = offset;
    ASSERT_OK(QRT_ParseListRecord(list.data(), list.size(), &offset, &record));
    EXPECT_EQ(record.value7, 0u);
    qrt::ListRecordV2 v2;
    ASSERT_OK(QRT_ParseListRecordV2(list.data(), list.size(), &second, &v2));
    EXPECT_EQ(std::tuple(TextOf(v2.name), v2.value10, TextOf(v2.text11), v2.value12),
              std::tuple(L"two", 10u, L"more", 0x1'0000000cull));

    const wchar_t* text = nullptr;
    uint16_t length = 0;
    EXPECT_OK(QRT_GetStringItem(list.data(), 14, &text, &length));
    EXPECT_EQ(std::wstring_view(text, length), L"one");
    EXPECT_CODE(QRT_GetStringItem(list.data(), 13, &text, &length), 0x80070057);
}

TEST(ProcessRecordsTest, TheFieldsOfAFixedRecordGoWhereAsked) {
    const Bytes record = Words({0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 1});
    std::array<uint32_t, 7> at = {};
    uint64_t at36 = 0;
    EXPECT_OK(QRT_CopyRecordFields(record.data(), 44, {&at[0], &at[1], &at[2], &at[3], &at[4], &at[5], &at[6], &at36}));
    EXPECT_EQ(at, (std::array<uint32_t, 7>{8, 32, 28, 12, 16, 20, 24}));
    EXPECT_EQ(at36, 0x1'00000024u);
    EXPECT_OK(QRT_CopyRecordFields(record.data(), 44, {}));
    EXPECT_CODE(QRT_CopyRecordFields(record.data(), 43, {}), 0x80070057);
}

} // namespace
