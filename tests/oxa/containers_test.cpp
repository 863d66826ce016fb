#include "support/results.h"

#include "sim/host/allocator.h"

#include <oxa/rtl/string.h>
#include <oxa/rtl/text_conversion.h>
#include <oxa/rtl/vector.h>

namespace {

using namespace oxa;
using types::vector_t;
using types::wstring_t;

class ContainersTest : public testing::Test {
protected:
    ~ContainersTest() override { EXPECT_EQ(memory.LiveBlocks(), 0u); }

    static uint32_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

    sim::Allocator memory;
};

TEST_F(ContainersTest, AHostFindsEachFieldAtItsPlace) {
    const wstring_t text(L"abc", &memory);
    EXPECT_EQ(sim::Bytes::From(&text, 24),
              sim::Words({Address(&text) + 16, 3, 7, Address(&memory)}).TerminatedText(L"abc"));

    vector_t<uint32_t> numbers(&memory);
    numbers.reserve(5);
    numbers.resize(2);
    const uint32_t first = Address(numbers.data());
    EXPECT_EQ(sim::Bytes::From(&numbers, 16), sim::Words({first, first + 8, first + 20, Address(&memory)}));
}

TEST_F(ContainersTest, AStringLeavesItsInlineBufferByDoublingAndMayAppendItself) {
    wstring_t text(L"1234567", &memory);
    EXPECT_EQ(memory.Allocations(), 0u);
    text.push_back(L'8');
    EXPECT_EQ(text.capacity(), 14u);
    text.append(text.data(), text.size());
    EXPECT_STREQ(text.c_str(), L"1234567812345678");
    EXPECT_EQ(text.capacity(), 28u);

    text.assign(nullptr);
    EXPECT_STREQ(text.c_str(), L"");
    EXPECT_EQ(text.capacity(), 28u);
    EXPECT_EQ(wstring_t(L"12345678", 8).capacity(), 8u);
}

TEST_F(ContainersTest, StringEditsKeepTheTerminatorAndCheckTheirPosition) {
    wstring_t text(L"\\Device\\Volume1\\a.txt", &memory);
    EXPECT_EQ(text.find(L"Volume"), 8u);
    EXPECT_EQ(text.find(L"volume"), wstring_t::npos);
    EXPECT_STREQ(text.replace(0, 15, L"C:").c_str(), L"C:\\a.txt");
    EXPECT_EQ(text.substr(3, 100), L"a.txt");
    text.erase_impl(2, 1);
    EXPECT_STREQ(text.c_str(), L"C:a.txt");
    text.erase_impl(3, 100);
    text.resize(5, L'!');
    EXPECT_STREQ(text.c_str(), L"C:a!!");
    EXPECT_EQ(text.get_allocator(), &memory);
    EXPECT_LT(wstring_t(L"a"), L"\xffff");

    EXPECT_THROW(text.erase_impl(6, 0), std::out_of_range);
    EXPECT_THROW(text.substr(6), std::out_of_range);
}

TEST_F(ContainersTest, ABufferStaysWithItsAllocatorThroughAssignmentAndSwap) {
    wstring_t hosted(L"from the host's memory", &memory);
    wstring_t plain(L"short");

    hosted.swap(plain);
    EXPECT_STREQ(hosted.c_str(), L"short");
    EXPECT_EQ(hosted.get_allocator(), nullptr);
    EXPECT_EQ(plain, L"from the host's memory");

    hosted = plain;
    EXPECT_EQ(hosted.get_allocator(), &memory);
    hosted.assign(wstring_t(L"assign keeps the allocator of its target"));
    EXPECT_EQ(memory.LiveBlocks(), 2u);
}

TEST_F(ContainersTest, ASizeThatWrapsOrGetsNoMemoryLeavesTheContainerUnchanged) {
    wstring_t text(L"abc", &memory);
    vector_t<uint64_t> numbers(3, &memory);
    const uint32_t allocations = memory.Allocations();

    EXPECT_THROW(wstring_t(L"", 0x7fffffff, &memory), std::length_error);
    EXPECT_THROW(text.resize(0x7fffffff), std::length_error);
    EXPECT_THROW(text.assign(L"", 0x80000000), std::length_error);
    EXPECT_THROW(vector_t<uint64_t>(0x20000001, &memory), std::length_error);
    EXPECT_THROW(numbers.reserve(0x20000000), std::length_error);
    EXPECT_THROW(numbers.resize(0x20000001), std::length_error);
    EXPECT_THROW(numbers.insert(numbers.begin(), 0xffffffff, 1), std::length_error);
    EXPECT_EQ(memory.Allocations(), allocations);

    memory.failure.Arm(1);
    EXPECT_THROW(text.assign(L"too long for the inline buffer"), std::bad_alloc);
    memory.failure.Arm(1);
    EXPECT_THROW(numbers.push_back(1), std::bad_alloc);
    EXPECT_STREQ(text.c_str(), L"abc");
    EXPECT_EQ(numbers, vector_t<uint64_t>(3));
}

TEST_F(ContainersTest, AVectorInsertsItsOwnElementsWithAndWithoutGrowing) {
    vector_t<wstring_t> texts(&memory);
    texts.emplace_back(L"the first, on the heap", &memory);
    texts.emplace_back(L"second");
    texts.insert(texts.begin() + 1, 1, texts[0]);
    EXPECT_EQ(texts.capacity(), 4u);
    texts.insert(texts.begin(), 1, texts.back());
    texts.erase(texts.begin() + 1, texts.begin() + 2);
    EXPECT_TRUE(
        std::ranges::equal(texts, std::vector<std::wstring_view>{L"second", L"the first, on the heap", L"second"}));

    // The block is granted, and then the second copy fails.
    const vector_t<wstring_t> before = texts;
    memory.failure.Arm(3);
    EXPECT_THROW(texts.insert(texts.begin(), 2, texts[1]), std::bad_alloc);
    EXPECT_TRUE(texts == before);
}

TEST(TextConversionTest, ACharacterWithoutANarrowFormFailsOrBecomesAQuestionMark) {
    // U+10041 cut to 16 bits would be "A".
    for (const std::wstring_view text : {L"a\x0416z", L"a\xd800z", L"a\xd800\xdc41z"}) {
        types::string_t strict("old");
        EXPECT_CODE(WideToMultibyte(text, strict), 0x80000046);
        EXPECT_EQ(strict, "old");

        char buffer[3];
        uint32_t size = 3;
        EXPECT_OK(WideToMultibyteReplacing(text, buffer, size));
        EXPECT_EQ(std::string_view(buffer, size), "a?z");
        size = 2;
        EXPECT_CODE(WideToMultibyteReplacing(text, buffer, size), 0x80000041);
        EXPECT_EQ(size, 2u);
    }

    wstring_t wide;
    EXPECT_OK(MultibyteToWide({"a\0z", 3}, wide));
    EXPECT_EQ(wide, std::wstring_view(L"a\0z", 3));

    wchar_t units[2];
    ASSERT_EQ(Utf16EncodeCodePoint(0x1f600, units), 2u);
    EXPECT_EQ(std::wstring_view(units, 2), L"\xd83d\xde00");
    EXPECT_EQ(Utf16DecodeCodePoint({units, 2}).value, U'\x1f600');
    EXPECT_EQ(Utf16EncodeCodePoint(0x110000, units), 0u);
}

} // namespace
