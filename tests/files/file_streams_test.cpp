/*
 * Checks the enumeration of a file's data streams against a simulated listing that supplies the
 * system's answers. A test fills `listing`, creates an enumerator through file "a" and drains it
 * with Walk. The streams are queried when the enumerator is made and again on Reset, but not by
 * Next, so a changed listing shows only after one of those two.
 */
#include "lock_test.h"

#include "sim/windows/stream_listing.h"

namespace {

using namespace zorv;
using oxa::objptr_t;
using Streams = std::vector<sim::StreamListing::Stream>;

class FileStreamsTest : public LockTest {
protected:
    ResultCode Enumerate() { return Open(L"a")->CreateStreamEnumerator(enumerator.put()); }

    static sim::StreamListing::Stream Describe(IFileStream& stream) {
        oxa::types::wstring_t name;
        uint64_t size = 0;
        EXPECT_OK(stream.GetStreamName(name));
        EXPECT_OK(stream.GetStreamSize(size));
        return {std::wstring(name.view()), size};
    }

    /// The rest of the walk, which ends with `end` and stays ended.
    Streams Walk(uint32_t end = 1) {
        Streams streams;
        objptr_t<IFileStream> stream;
        ResultCode code;
        while ((code = enumerator->Next(stream.put())) == result::Ok)
            streams.push_back(Describe(*stream));
        EXPECT_CODE(code, end);
        // The end is final: even after an error code, the next call gives a plain 1.
        EXPECT_CODE(enumerator->Next(stream.put()), 1);
        return streams;
    }

    // The first size needs more than 32 bits, so a size cut to its low word would come out as 5.
    const Streams two = {{L"::$DATA", 0x1'00000005}, {L":log:$DATA", 6}};
    sim::StreamListing listing{library.Module()};
    objptr_t<IFileStreamEnumerator> enumerator;
};

TEST_F(FileStreamsTest, AFileWith200StreamsListsThemAll) {
    Streams streams;
    for (uint32_t i = 0; i < 200; ++i)
        streams.push_back({L":stream" + std::to_wstring(i) + L":$DATA", i});
    listing.Set(streams);

    ASSERT_OK(Enumerate());
    EXPECT_EQ(Walk(), streams);
    // Each record is a 24-byte header and a name of 28 to 32 bytes, padded to 56. The 200 records
    // make 11200 bytes, so doubling from 256 first suffices at 16384.
    EXPECT_EQ(listing.queries, (std::vector<uint32_t>{256, 512, 1024, 2048, 4096, 8192, 16384}));
}

TEST_F(FileStreamsTest, TheEnumeratorOutlivesItsFileAndAStreamItsEnumerator) {
    listing.Set(two);
    ASSERT_OK(Enumerate());
    objptr_t<IFileStream> first;
    ASSERT_OK(enumerator->Next(first.put()));

    listing.Set({two[1]});
    ASSERT_OK(enumerator->Reset());
    EXPECT_EQ(Walk(), Streams{two[1]});
    enumerator.reset();
    EXPECT_EQ(Describe(*first), two[0]);
    // Share mode 0 makes this opening fail while another handle to the file is open, so the stream
    // still held in `first` must not keep one.
    EXPECT_TRUE(
        oxa::FileHandle(CreateFileW((folder / L"a").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
}

TEST_F(FileStreamsTest, NoStreamsAndNoSupportForThemGiveAnEmptyEnumerator) {
    ASSERT_OK(Enumerate());
    EXPECT_EQ(Walk(), Streams{});

    listing.Set(two);
    ASSERT_OK(enumerator->Reset());
    listing.status = 0xc000000d;
    listing.queries.clear();
    // A failed Reset drops the two streams held before. At creation the same status counts as
    // success with an empty enumerator.
    EXPECT_CODE(enumerator->Reset(), 0x80000040);
    EXPECT_EQ(Walk(), Streams{});
    EXPECT_EQ(listing.queries.size(), 1u);

    ASSERT_OK(Enumerate());
    EXPECT_EQ(Walk(), Streams{});
    EXPECT_EQ(host.tracer.Count(300, "NTSTATUS = 0xc000000d. NtQueryInformationFile failed."), 2u);
}

TEST_F(FileStreamsTest, AListingThatCannotBeHeldIsNotTakenForAnEmptyOne) {
    listing.status = 0xc0000004;
    EXPECT_CODE(Enumerate(), 0x80000040);
    EXPECT_FALSE(enumerator);
    EXPECT_EQ(listing.queries.back(), 16u << 20);

    listing.status = 0;
    const auto file = Open(L"a");
    heap.failure.Arm(1);
    EXPECT_CODE(file->CreateStreamEnumerator(enumerator.put()), 0x80000041);
}

TEST_F(FileStreamsTest, ARecordOutsideTheBytesReturnedEndsTheWalk) {
    // The second record lies from 40 to 84.
    const std::pair<size_t, uint32_t> damages[] = {{0, 64}, {0, 84}, {0, 0xfffffff8}, {44, 22}, {44, 0xffffffe8}};
    for (const auto& [offset, value] : damages) {
        listing.Set(two);
        listing.records.SetU32(offset, value);
        ASSERT_OK(Enumerate());
        EXPECT_EQ(Walk(0x80000040), Streams{two[0]}) << offset << ' ' << value;
    }
}

TEST_F(FileStreamsTest, AStreamThatCannotBeMadeIsNotSkipped) {
    listing.Set(two);
    ASSERT_OK(Enumerate());
    objptr_t<IFileStream> stream;
    host.allocator.failure.Arm(1);
    // Neither failure moves the enumerator on, so the walk below still finds both streams.
    EXPECT_CODE(enumerator->Next(stream.put()), 0x80000041);
    EXPECT_CODE(enumerator->Next(nullptr), 0x80000046);
    EXPECT_EQ(Walk(), two);
}

} // namespace
