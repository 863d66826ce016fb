#include "support/blobs.h"
#include "support/library_test.h"

#include "sim/windows/registry.h"

namespace {

using namespace blobs;
using namespace zorv;
using namespace zorv::driver_load_filter;

class JournalTest : public LibraryTest {
protected:
    ResultCode Open(const sim::ScopedKey::Values& values) {
        key.Fill(values);
        host.tracer.Clear();
        return host.Create(class_id::DriverLoadJournal, journal);
    }

    sim::ScopedKey key{R"(System\CurrentControlSet\Services\edrun\Parameters\Journal)"};
    oxa::objptr_t<IJournal> journal;
};

TEST_F(JournalTest, EnumeratesTheEntriesOfAllItsBlocksFromASnapshot) {
    ASSERT_OK(Open({{"Digest", Digest(2)},
                    {"Block0", Block(2, Element(3, Bytes(50)).Append(Action()))},
                    {"Block1", Block(2, Element(1, Words({7, 8, 9}).Zeros(40)).Append(Element(0)))},
                    {"Block2", Bytes(1)}}));
    key.Delete();

    uint64_t digest = 0;
    EXPECT_OK(journal->GetDigestValue(digest));
    EXPECT_EQ(digest, 0x1122334455667788u);

    std::vector<uint32_t> types;
    oxa::enum_value_t<event_type::Enum> type;
    for (uint32_t index = 0; index < journal->GetEntryCount(); ++index) {
        EXPECT_OK(journal->GetEntryType(index, type));
        types.push_back(type.value);
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{3, 2, 1, 0}));

    ActionInformation action;
    action.secondText.assign(L"a text of an earlier entry");
    EXPECT_OK(journal->GetActionEntry(1, action));
    EXPECT_EQ(action.value, 42u);
    EXPECT_EQ(Bytes(action.data), sim::Hex("010203"));
    EXPECT_EQ(action.firstText.view(), std::wstring_view(L"a\0c", 3));
    EXPECT_EQ(action.secondText.view(), L"de");
    EXPECT_EQ(action.longValue, 0xa1a2a3a4a5a6a7a8);

    FilterSetInformation load;
    EXPECT_OK(journal->GetFilterSetLoadEntry(2, load));
    EXPECT_EQ(Bytes::From(&load, sizeof load), Words({7, 8, 9}));

    // However long its element, an entry has only what its type stands for.
    EXPECT_CODE(journal->GetActionEntry(0, action), 0x8000005c);
    EXPECT_CODE(journal->GetActionEntry(2, action), 0x8000005c);
    EXPECT_CODE(journal->GetFilterSetLoadEntry(0, load), 0x8000005c);

    EXPECT_CODE(journal->GetEntryType(4, type), 0x8000005e);
    EXPECT_CODE(journal->GetActionEntry(4, action), 0x8000005e);
    EXPECT_CODE(journal->GetFilterSetLoadEntry(0xffffffff, load), 0x8000005e);
}

TEST_F(JournalTest, AMissingOrDamagedJournalFailsTheCreation) {
    EXPECT_CODE(host.Create(class_id::DriverLoadJournal, journal), 0x80010102);

    const Bytes empty = Block(0, {});
    const struct {
        Bytes digest;
        Bytes block;
        uint32_t code;
        const char* message;
    } cases[] = {
        {Sealed(Bytes(23)), empty, 0x8000004b, "Incorrect digest buffer. Blob size27, Digest size: 28"},
        {Digest(1).SetU32(0, 7), empty, 0x8000005a, "Expected checksum: 7, Actual checksum: "},
        {Digest(0xffffffff), empty, 0x80010102, "Failed to get registry value. Registry value: Block1"},
        {Digest(1), Bytes(empty).SetU32(0, 8), 0x8000005a, "Expected checksum: 8, Actual checksum: "},
        {Digest(1), Bytes(3), 0x8000005c, "Incorrect block size. Block size: 3, Index: 0"},
        {Digest(1), Sealed(Bytes(11)), 0x8000005c, "Incorrect block size. Block size: 15, Index: 0"},
        {Digest(1), Block(0xffffffff, Element(0)), 0x8000005c, "Element size: 0"},
        {Digest(1), Block(1, Words({16})), 0x8000005c, "Element size: 16"},
        {Digest(1), Block(1, Element(0).SetU32(0, 15)), 0x8000005c, "Element size: 15"},
        {Digest(1), Block(1, Element(0).SetU32(0, 17)), 0x8000005c, "Element size: 17"},
        {Digest(1), Block(1, Element(0).SetU32(0, 0xfffffff8)), 0x8000005c, "Element size: 4294967288"},
        {Digest(1), Block(1, Element(1, Bytes(11))), 0x8000005c, "Incorrect element size. Size: 27"},
        {Digest(1), Block(1, Element(2, Bytes(39))), 0x8000005c, "Incorrect element size. Buffer size: 55"},
        {Digest(1), Block(1, Element(4)), 0x80000040, "Unknown element type"},
    };
    for (const auto& row : cases) {
        EXPECT_CODE(Open({{"Digest", row.digest}, {"Block0", row.block}}), row.code) << row.message;
        EXPECT_TRUE(host.tracer.Has(300, row.message)) << row.message;
    }

    ASSERT_OK(Open({{"Digest", Digest(0)}}));
    EXPECT_EQ(journal->GetEntryCount(), 0u);
}

TEST_F(JournalTest, TheDataAndTextsOfAnActionMustLieInsideIt) {
    const struct {
        size_t field;
        uint32_t value;
        uint32_t code;
    } cases[] = {
        {36, 66, 0}, {36, 67, 0x8000005c}, {36, 0xffffffff, 0x8000005c}, {32, 0xffffffd0, 0x8000005c}, // data
        {52, 64, 0}, {52, 65, 0x8000005c}, {52, 0xfffffffc, 0x8000005c},                               // first text
        {40, 3, 0},  {40, 5, 0x8000005c},  {44, 0xfffffffe, 0x8000005c},                               // second text
    };
    for (const auto& row : cases) {
        ASSERT_OK(Open({{"Digest", Digest(1)}, {"Block0", Block(1, Action().SetU32(row.field, row.value))}}));
        ActionInformation action;
        EXPECT_CODE(journal->GetActionEntry(0, action), row.code) << row.field << " = " << row.value;
    }
}

} // namespace
