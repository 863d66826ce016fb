#include "lock_test.h"

#include <winternl.h>

#include <functional>
#include <regex>

namespace {

using namespace zorv;

/// The locked file `a`, the target `sub\b`, and a hand on every rename of the library.
class FileExchangeTest : public LockTest {
protected:
    /// Renames count from 1, the restoring ones included.
    struct Interference {
        std::set<int> refused = {};
        /// Before that rename, somebody else creates a file of the name that it is about to give.
        std::set<int> taken = {};
    };

    FileExchangeTest() { CreateDirectoryW((folder / L"sub").c_str(), nullptr); }

    void Prepare(Interference wanted) {
        for (const auto& [name, content] : FolderContents())
            DeleteFileW((folder / name).c_str());
        folder.Write(L"a", "A");
        folder.Write(L"sub\\b", "B");
        interference = std::move(wanted);
        renames.clear();
        planted = 0;
        host.tracer.Clear();
    }

    ResultCode ExchangePaths() { return Lock(folder / L"a")->ExchangeWith((folder / L"sub\\b").c_str()); }

    ResultCode ExchangeFiles() {
        const auto original = Open(L"a");
        const auto target = Open(L"sub\\b");
        return Lock(folder / L"a")->ExchangeWith(original.get(), target.get());
    }

    /// The folder as `name=content ...`, with `*` for the UUID of a temporary name.
    std::string Listing() const {
        std::string listing;
        for (const auto& [name, content] : FolderContents())
            listing += (listing.empty() ? "" : " ") + Narrow(name) + '=' + content;
        return std::regex_replace(listing, m_uuid, "*");
    }

    void ExpectStrandedFilesInTheTrace() const {
        for (const auto& [name, content] : FolderContents()) {
            if (content != "X" && name != (content == "A" ? L"a" : L"sub\\b")) {
                const std::string trace = host.tracer.Text();
                const size_t note = trace.find(content == "A" ? "\\a is left as " : "\\b is left as ");
                ASSERT_NE(note, trace.npos) << name;
                EXPECT_TRUE(trace.substr(note, trace.find('\n', note) - note).ends_with(Narrow(folder / name))) << name;
            }
        }
    }

    Interference interference;
    /// The names that were to be given.
    std::vector<std::wstring> renames;
    int planted = 0;

private:
    static std::string Narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

    bool Refuses(const std::wstring& to) {
        renames.push_back(to);
        const int number = renames.size();
        if (interference.taken.contains(number)) {
            const std::wstring below = folder.Path().substr(2) + L'\\';
            const std::wstring name = to.substr(to.find(below) + below.size());
            if (!FolderContents().contains(name)) {
                folder.Write(name, "X");
                ++planted;
            }
        }
        return interference.refused.contains(number);
    }

    /// The name that a rename gives, with the path of the folder that it is relative to.
    static std::wstring NewName(const sim::Bytes& record) {
        std::wstring name = sim::TextAt(record, 12, sim::U32At(record, 8));
        if (const auto folder = reinterpret_cast<HANDLE>(sim::U32At(record, 4))) {
            std::wstring path(MAX_PATH, L'\0');
            path.resize(GetFinalPathNameByHandleW(folder, path.data(), path.size(), 0));
            name = path + L'\\' + name;
        }
        return name;
    }

    const std::regex m_uuid{"[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"};
    const sim::ScopedImport m_rename =
        SIM_REPLACE(library.Module(), NtSetInformationFile,
                    [this](auto original, HANDLE file, auto io, void* record, ULONG size, auto kind) -> NTSTATUS {
                        const auto bytes = sim::Bytes::From(record, size);
                        if (kind == FileRenameInformation && Refuses(NewName(bytes)))
                            return 0xc0000022;
                        return original(file, io, record, size, kind);
                    });
};

TEST_F(FileExchangeTest, EachFailureOfAnExchangeOfPathsIsUndoneOrTraced) {
    const std::tuple<Interference, uint32_t, const char*, const char*> cases[] = {
        {{{1}}, 0x80000045, "a=A sub\\b=B", "GetLastError(): 5Rename origin to temp failed. origin: "},
        {{{2}},
         0x80000045,
         "a=A sub\\b=B",
         "GetLastError(): 5Transaction canceled: rename target to origin failed. "
         "Try to restore: rename tmp file to origin res = 1"},
        {{{2, 3}}, 0x80000045, "sub\\b=B sub\\zorvpp*ew=A", "rename tmp file to origin res = 0"},
        {{{3}}, 0x8000004b, "a=A sub\\b=B", "renameOriginToTarget = 1 renameTmpToOrigin = 1"},
        {{{3, 4}}, 0x8000004b, "a=B sub\\zorvpp*ew=A", "renameOriginToTarget = 0 renameTmpToOrigin = 0"},
        {{{3, 5}}, 0x8000004b, "sub\\b=B sub\\zorvpp*ew=A", "renameOriginToTarget = 1 renameTmpToOrigin = 0"},
        {{.taken = {2}}, 0x80010105, "a=X sub\\b=B sub\\zorvpp*ew=A", "Rename target to origin failed. target: "},
        {{.taken = {3}}, 0x8000004b, "a=B sub\\b=X sub\\zorvpp*ew=A", "Rename temp to target failed. temp: "},
    };
    for (const auto& [wanted, code, listing, trace] : cases) {
        SCOPED_TRACE(trace);
        Prepare(wanted);
        EXPECT_CODE(ExchangePaths(), code);
        EXPECT_EQ(Listing(), listing);
        EXPECT_TRUE(host.tracer.Has(300, trace));
    }
}

TEST_F(FileExchangeTest, EachFailureOfAnExchangeOfOpenFilesIsUndoneOrTraced) {
    const std::tuple<Interference, const char*, const char*> cases[] = {
        {{{1}}, "a=A sub\\b=B", "NTSTATUS = 0xc0000022"},
        {{{2}}, "a=A sub\\b=B", "Rename target to original failed. Try to rename temp to original..."},
        {{{2, 3}}, "sub\\b=B zorvpp*ew_io=A", "Rename temp to original failed..."},
        {{{3}}, "a=A sub\\b=B", "restore:\t\t\t\t\t\t\t\t\t\t\t\t   restoreTarget = 0 restoreOriginal = 0"},
        {{{3, 4}}, "a=B zorvpp*ew_io=A", "restoreTarget = 8000004b restoreOriginal = 8000004b"},
        {{{3, 5}}, "sub\\b=B zorvpp*ew_io=A", "restoreTarget = 0 restoreOriginal = 8000004b"},
        {{.taken = {2}}, "a=X sub\\b=B zorvpp*ew_io=A", "Rename temp to original failed..."},
        {{.taken = {3}}, "a=B sub\\b=X zorvpp*ew_io=A", "Rename temp (original) to target failed."},
    };
    for (const auto& [wanted, listing, trace] : cases) {
        SCOPED_TRACE(trace);
        Prepare(wanted);
        EXPECT_CODE(ExchangeFiles(), 0x8000004b);
        EXPECT_EQ(Listing(), listing);
        EXPECT_TRUE(host.tracer.Has(300, trace));
    }
}

// The first file must be the one at the locked name, and the second another: else a file that nobody locked would be
// moved into the locked folder, or the locked file onto itself.
TEST_F(FileExchangeTest, AnExchangeOfOpenFilesWhoseFirstIsNotTheLockedFileChangesNothing) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"sub\\c", L"sub\\b"}, // another folder's
        {L"sub\\b", L"a"},      // the two swapped
        {L"c", L"sub\\b"},      // another file of the locked folder
        {L"a", L"a"},           // the locked file twice
    };
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::pair<std::wstring, std::wstring>(first, second)));
        Prepare({});
        folder.Write(L"c", "C");
        folder.Write(L"sub\\c", "C");
        const std::string before = Listing();
        const auto original = Open(first);
        const auto target = Open(second);
        EXPECT_CODE(Lock(folder / L"a")->ExchangeWith(original.get(), target.get()), 0x80000046);
        EXPECT_EQ(Listing(), before);
        EXPECT_TRUE(renames.empty());
        EXPECT_FALSE(host.tracer.Has(300, "is left as"));
    }
}

// A hard link of the locked file is the same file by another name: a rename of it moves that other name, which would
// be left in the locked folder under a temporary name.
TEST_F(FileExchangeTest, AnExchangeOfOpenFilesWhoseFirstIsALinkOfTheLockedFileChangesNothing) {
    Prepare({});
    ASSERT_TRUE(CreateHardLinkW((folder / L"sub\\link").c_str(), (folder / L"a").c_str(), nullptr));
    const std::string before = Listing();
    const auto original = Open(L"sub\\link");
    const auto target = Open(L"sub\\b");
    EXPECT_CODE(Lock(folder / L"a")->ExchangeWith(original.get(), target.get()), 0x80000046);
    EXPECT_EQ(Listing(), before);
    EXPECT_TRUE(renames.empty());

    // The locked file itself, by its name in another case, is exchanged.
    const auto locked = Open(L"A");
    EXPECT_OK(Lock(folder / L"a")->ExchangeWith(locked.get(), target.get()));
    EXPECT_EQ(Listing(), "a=B sub\\b=A sub\\link=A");
}

TEST_F(FileExchangeTest, WhateverIsRefusedOrTakenNoContentIsLost) {
    // Each of the five renames may go well, be refused or find its name taken.
    for (const bool byPath : {true, false}) {
        for (int combination = 0; combination < 3 * 3 * 3 * 3 * 3; ++combination) {
            Interference wanted;
            for (int number = 1, rest = combination; rest != 0; ++number, rest /= 3) {
                if (rest % 3 != 0)
                    (rest % 3 == 1 ? wanted.refused : wanted.taken).insert(number);
            }
            // The last two renames happen only when the third is the first that goes wrong.
            if (combination >= 27 && (combination % 9 != 0 || combination % 27 == 0))
                continue;
            SCOPED_TRACE(testing::Message() << "by path " << byPath << ", combination " << combination);
            Prepare(wanted);
            const ResultCode code = byPath ? ExchangePaths() : ExchangeFiles();

            std::string contents;
            for (const auto& [name, content] : FolderContents())
                contents += content;
            std::ranges::sort(contents);
            ASSERT_EQ(contents, "AB" + std::string(planted, 'X'));
            EXPECT_EQ(oxa::Succeeded(code), combination == 0);
            if (oxa::Succeeded(code))
                EXPECT_EQ(Listing(), "a=B sub\\b=A");
            else
                ExpectStrandedFilesInTheTrace();
        }
    }
}

// A transaction opens the locked folder and the files that it moves, and must close them whichever allocation fails.
// A transaction that fails leaves each content where it was; one that answers 0 has done all of its work.
TEST_F(FileExchangeTest, NoFailedAllocationLeavesAFileOpenOrAContentElsewhere) {
    const std::wstring target = folder / L"sub\\b";
    struct Transaction {
        /// The locked file is open only for the exchange of open files: no file replaces an open one.
        std::function<ResultCode(IFileLock&, oxa::IIO* original, oxa::IIO& second)> run;
        bool opensOriginal;
        const char* done;
    };
    const Transaction transactions[] = {
        {[&](IFileLock& lock, oxa::IIO*, oxa::IIO&) { return lock.ExchangeWith(target.c_str()); }, false,
         "a=B sub\\b=A"},
        {[](IFileLock& lock, oxa::IIO* original, oxa::IIO& second) { return lock.ExchangeWith(original, &second); },
         true, "a=B sub\\b=A"},
        {[&](IFileLock& lock, oxa::IIO*, oxa::IIO&) { return lock.ReplaceWith(target.c_str()); }, false, "a=B"},
        {[](IFileLock& lock, oxa::IIO*, oxa::IIO& second) { return lock.ReplaceWith(&second); }, false, "a=B"},
    };
    Prepare({});
    EXPECT_OK(ExchangePaths());
    // The name mapper's interceptor keeps its own.
    const size_t kept = handles.OpenHandles();
    for (size_t number = 0; number != std::size(transactions); ++number) {
        SCOPED_TRACE(number);
        const Transaction& transaction = transactions[number];
        uint32_t failures = 0;
        for (bool struck = true; struck; failures += struck) {
            SCOPED_TRACE("failing allocation " + std::to_string(failures + 1));
            Prepare({});
            ResultCode code = result::Ok;
            {
                const auto original = transaction.opensOriginal ? Open(L"a") : nullptr;
                const auto second = Open(L"sub\\b");
                const auto lock = Lock(folder / L"a");
                heap.failure.Arm(failures + 1);
                code = transaction.run(*lock, original.get(), *second);
                struck = heap.failure.HasStruck();
                heap.failure.Arm(0);
            }
            EXPECT_EQ(handles.OpenHandles(), kept);
            EXPECT_EQ(Listing(), oxa::Succeeded(code) ? transaction.done : "a=A sub\\b=B")
                << testing::PrintToString(Code(code));
            if (!struck) {
                EXPECT_OK(code);
            }
        }
        EXPECT_NE(failures, 0u);
    }
}

TEST_F(FileExchangeTest, AMissingTargetIsRefusedAndAMissingOriginIsAPlainMove) {
    Prepare({.taken = {1}});
    EXPECT_CODE(Lock(folder / L"a")->ExchangeWith((folder / L"sub").c_str()), 0x80000046);
    EXPECT_EQ(Listing(), "a=A sub\\b=B");

    DeleteFileW((folder / L"a").c_str());
    EXPECT_CODE(ExchangePaths(), 0x80010105);
    EXPECT_EQ(Listing(), "a=X sub\\b=B");

    DeleteFileW((folder / L"a").c_str());
    EXPECT_OK(ExchangePaths());
    EXPECT_EQ(Listing(), "a=B");
    EXPECT_EQ(renames.size(), 2u);
}

TEST_F(FileExchangeTest, ATargetThatIsOpenWithoutSharingKeepsBothFilesInPlace) {
    Prepare({});
    const oxa::FileHandle reader(
        CreateFileW((folder / L"sub\\b").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_CODE(ExchangePaths(), 0x80010104);
    EXPECT_EQ(Listing(), "a=A sub\\b=B");
}

TEST_F(FileExchangeTest, ATargetWithoutAFolderGetsItsTemporaryNameBesideIt) {
    const CurrentFolder inside(folder / L"sub");

    for (const std::wstring& drive : {std::wstring(), folder.Path().substr(0, 2)}) {
        Prepare({});
        EXPECT_OK(Lock(folder / L"a")->ExchangeWith((drive + L"b").c_str()));
        EXPECT_EQ(Listing(), "a=B sub\\b=A");
        EXPECT_TRUE(renames.at(0).starts_with(L"\\??\\" + folder / L"sub\\zorvpp")) << renames.at(0);
    }
}

} // namespace
