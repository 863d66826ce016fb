/*
 * Exercises the file object that a lock hands out, over a real file of ten bytes: its position,
 * properties, deletion, renaming and requests to the driver. The fixture sits between the library
 * and `NtSetInformationFile`, keeping a copy of each record before it passes the call on or
 * refuses it. Tests can therefore check both the bytes sent and the effect on the folder. Where
 * the real answers would vary, `NtQueryInformationFile` is replaced as well.
 */
#include "lock_test.h"

#include <winternl.h>

namespace {

using namespace zorv;
using oxa::datetime_t;
using oxa::query_interface_cast;
using oxa::SeekOrigin;
using sim::Bytes;
using sim::Words;

class NativeFileTest : public LockTest {
protected:
    // This must come before `file`: Open creates a missing file, which would then be empty.
    const std::wstring path = folder.Write(L"a", "0123456789");
    oxa::objptr_t<IFileIoInternal> file = Open(L"a");
    /// What the library has set with `NtSetInformationFile`, whether or not the file system keeps it.
    std::vector<Bytes> records;
    /// That kind of information is refused.
    int refused = 0;

private:
    // Declared last, so it starts after the file is opened and ends before `records` and
    // `refused`, which it uses, are destroyed.
    const sim::ScopedImport m_watch =
        SIM_REPLACE(library.Module(), NtSetInformationFile,
                    [this](auto original, HANDLE handle, auto io, void* record, ULONG size, auto kind) -> NTSTATUS {
                        records.push_back(Bytes::From(record, size));
                        // The record is already kept at this point, so refused calls can be
                        // inspected too. No information class is 0, so a `refused` of 0 lets
                        // everything through.
                        return kind == refused ? NTSTATUS(0xc0000022) : original(handle, io, record, size, kind);
                    });
};

TEST_F(NativeFileTest, ReadsWritesAndSeeksThroughOnePosition) {
    char text[16] = {};
    uint32_t done = 0;
    uint64_t number = 0;
    // Four back from the end of ten bytes is 6. Writing two bytes there moves the position to 8,
    // and three back from that is 5, where the read below starts.
    ASSERT_OK(file->Seek(SeekOrigin::End, -4, &number));
    EXPECT_EQ(number, 6u);
    ASSERT_OK(file->Write("ab", 2, done));
    ASSERT_OK(file->Seek(SeekOrigin::Current, -3, nullptr));
    EXPECT_CODE(file->Seek(SeekOrigin{3}, 0, &number), 0x80000046);
    // A failed seek must leave both the output and the position alone: `number` stays 6 and the
    // read still begins at 5.
    EXPECT_TRUE(oxa::Failed(file->Seek(SeekOrigin::Begin, -1, &number)));
    EXPECT_EQ(number, 6u);
    ASSERT_OK(file->Read(text, sizeof text, done));
    EXPECT_EQ(std::string(text, done), "5ab89");

    // The read left the position at 10. Cutting the file to 7 bytes also brings the position to
    // the new end.
    ASSERT_OK(file->SetSize(7));
    ASSERT_OK(file->Flush());
    ASSERT_OK(file->GetPosition(number));
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(FolderContents(), (Contents{{L"a", "012345a"}}));
    ASSERT_OK(query_interface_cast<IFileProperties>(file)->GetSize(number));
    EXPECT_EQ(number, 7u);

    EXPECT_CODE(Open(L"a", oxa::io_access::Read)->Write("x", 1, done), 0x80000045);
    // The refused write leaves `done` as the earlier read set it.
    EXPECT_EQ(done, 5u);
}

TEST_F(NativeFileTest, ALowWordOfAllOnesIsAPositionLikeAnyOther) {
    for (const uint64_t wanted : {0xffffffffull, 0x1'ffffffffull}) {
        uint64_t position = 0;
        // By the convention of `SetFilePointer`, a low word of 0xffffffff means failure only if
        // the last error is set too. A stale error left here would turn a valid position into a
        // failure unless it is cleared first.
        SetLastError(ERROR_ACCESS_DENIED);
        ASSERT_OK(file->Seek(SeekOrigin::Begin, wanted, nullptr));
        ASSERT_OK(file->GetPosition(position));
        EXPECT_EQ(position, wanted);
    }
}

TEST_F(NativeFileTest, EachPropertyIsItsOwnFieldOfTheBasicInformation) {
    // Four times of 8 bytes each, the attributes at offset 32 and 4 bytes of padding. Every field
    // has its own value, so a getter that reads the wrong one is noticed.
    const Bytes stored = Bytes().U64(1).U64(2).U64(3).U64(4).U32(0x21).U32(0);
    const auto query =
        SIM_REPLACE(library.Module(), NtQueryInformationFile, [&](auto, auto, auto, void* record, auto...) {
            std::ranges::copy(stored, static_cast<uint8_t*>(record));
            return 0;
        });
    const auto properties = query_interface_cast<IFileProperties>(file);
    datetime_t times[3];
    uint32_t attributes = 0;
    oxa::types::wstring_t name;
    ASSERT_OK(properties->GetCreationTime(times[0]));
    ASSERT_OK(properties->GetLastAccessTime(times[1]));
    ASSERT_OK(properties->GetLastWriteTime(times[2]));
    ASSERT_OK(properties->GetAttributes(attributes));
    ASSERT_OK(properties->GetPath(name));
    EXPECT_EQ(Bytes::From(times, sizeof times), Bytes().U64(1).U64(2).U64(3));
    EXPECT_EQ(attributes, 0x21u);
    EXPECT_EQ(name.c_str(), sim::KernelNameOf(path));

    // With the writes refused, the real file keeps its times and attributes while the records are
    // still collected.
    refused = FileBasicInformation;
    EXPECT_CODE(properties->SetCreationTime({9, 0}), 0x8000004b);
    properties->SetLastAccessTime({9, 0});
    properties->SetLastWriteTime({9, 0});
    properties->SetAttributes(0x2);
    properties->SetAttributes(0);
    // Each setter sends the whole stored block with one field changed. Attributes of 0 go out as
    // 0x80, `FILE_ATTRIBUTE_NORMAL`, because the file system takes 0 to mean no change.
    const std::pair<size_t, uint32_t> changes[] = {{0, 9}, {8, 9}, {16, 9}, {32, 0x2}, {32, 0x80}};
    ASSERT_EQ(records.size(), std::size(changes));
    // Offset 36 is padding with no defined content, so it is zeroed before the comparison.
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].SetU32(36, 0), Bytes(stored).SetU32(changes[i].first, changes[i].second));
}

TEST_F(NativeFileTest, AFileThatIsOnlyReadOnlyCanBeDeleted) {
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine reports every file as ready for archiving.
    const auto query = SIM_REPLACE(library.Module(), NtQueryInformationFile,
                                   [](auto original, HANDLE handle, auto io, void* record, auto... rest) {
                                       const NTSTATUS status = original(handle, io, record, rest...);
                                       // Index 8 is byte offset 32, the attributes. With only the
                                       // read-only bit left, removing it gives 0, the case that
                                       // has to be sent as 0x80.
                                       static_cast<uint32_t*>(record)[8] &= FILE_ATTRIBUTE_READONLY;
                                       return status;
                                   });

    refused = FileDispositionInformation;
    EXPECT_CODE(file->Delete(), 0x8000004b);
    EXPECT_EQ(sim::U32At(records.at(0), 32), 0x80u);
    // The read-only bit is cleared before the deletion is requested, and a refused deletion does
    // not restore it.
    EXPECT_FALSE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);

    refused = 0;
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_OK(file->Delete());
    // Windows removes the file only when its last handle is closed.
    file.reset();
    EXPECT_EQ(FolderContents(), Contents{});
}

TEST_F(NativeFileTest, ARenameSendsEachFormOfNameAsWindowsTakesIt) {
    // Seven characters, `\Device`, are replaced by a lower-case form, so the prefix has to be
    // recognised whatever its case.
    const std::wstring lowerDevice = L"\\device" + sim::KernelNameOf(folder / L"d").substr(7);
    const std::tuple<std::wstring, std::wstring, const wchar_t*> cases[] = {
        {L"./b", L"b", L"b"},
        {folder / L"x\\..\\c", L"\\??\\" + folder / L"c", L"c"},
        {lowerDevice, lowerDevice, L"d"},
        {L"\\??\\" + folder / L"e", L"\\??\\" + folder / L"e", L"e"},
    };
    for (const auto& [given, sent, name] : cases) {
        EXPECT_OK(file->RenameTo(given.c_str(), false));
        // The replace flag, the root handle, the length in bytes and then the name with four zero
        // bytes after it. For "b" the length is 2.
        EXPECT_EQ(records.back(), Words({0, 0, sent.size() * 2}).Text(sent).U32(0));
        EXPECT_EQ(FolderContents(), (Contents{{name, "0123456789"}}));
    }

    folder.Write(L"taken");
    EXPECT_CODE(file->RenameTo(L"taken", false), 0x8000004b);
    EXPECT_TRUE(host.tracer.Has(300, "NTSTATUS = 0xc0000035. NtSetInformationFile failed. new Name = taken"));
    EXPECT_OK(file->RenameTo(L"taken", true));
    EXPECT_EQ(FolderContents(), (Contents{{L"taken", "0123456789"}}));
}

TEST_F(NativeFileTest, TheDriverIsAskedByTheHandle) {
    HANDLE handle = nullptr;
    ASSERT_OK(query_interface_cast<IFileHandle>(file)->GetHandle(handle));
    const auto key = reinterpret_cast<uintptr_t>(handle);
    const auto trust = query_interface_cast<IFileTrustStatus>(file);
    driver.Answer(0xaf, Words({1, 2, 3, 4}));
    // All bits but the one of value 4 are set. The source status is the bit of value 2 and reads
    // as 1; the other status is the bit of value 4 and reads as 0.
    driver.Answer(0x60e, Words({0xfffffffb, 0}));
    driver.Answer(0x60f);
    driver.ClearRequests();

    FileID id;
    IFileTrustStatus::SourceStatus source;
    IFileTrustStatus::TrustedStatus trusted = trusted_file_status::Trusted;
    ASSERT_OK(query_interface_cast<IFileIdProvider>(file)->GetFileID(id));
    ASSERT_OK(trust->GetUntrustedSourceStatus(source));
    ASSERT_OK(trust->GetTrustedStatus(trusted));
    ASSERT_OK(trust->SetUntrustedSourceStatus(untrusted_source_status::UntrustedSource));
    ASSERT_OK(trust->SetTrustedStatus(trusted_file_status::Enum{2}));
    EXPECT_EQ(id, (FileID{1, {2, 3}}));
    EXPECT_EQ(source.value, 1u);
    EXPECT_EQ(trusted.value, 0u);
    // A setter sends a mask and then the new bits, so it leaves the other status alone: 2, 2 sets
    // one bit and 4, 0 clears the other.
    EXPECT_EQ(driver.Requests(),
              (Requests{Wire(0xaf, Words({key})), Wire(0x60e, Words({key, 0})), Wire(0x60e, Words({key, 0})),
                        Wire(0x60f, Words({key, 0, 2, 0, 2, 0})), Wire(0x60f, Words({key, 0, 4, 0, 0, 0}))}));

    driver.Fail(0x60e, E_ACCESSDENIED);
    EXPECT_CODE(trust->GetUntrustedSourceStatus(source), 0x80000045);
    EXPECT_EQ(source.value, 1u);
}

} // namespace
