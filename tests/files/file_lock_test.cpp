#include "lock_test.h"

#include "support/privileges.h"

#include "sim/host/host_object.h"
#include "sim/windows/file_compression.h"
#include "sim/windows/retargeted_link.h"

#include <zorv/name_mapper.h>

#include <aclapi.h>
#include <filesystem>
#include <functional>
#include <winternl.h>

namespace {

using namespace zorv;
using oxa::IIO;
using oxa::objptr_t;
using oxa::query_interface_cast;
using sim::Bytes;
using Names = std::set<std::wstring>;

using FileLockTest = LockTest;

HANDLE HandleOf(IIO* file) {
    HANDLE handle = nullptr;
    EXPECT_OK(query_interface_cast<IFileHandle>(file)->GetHandle(handle));
    return handle;
}

/// The full path of what is opened relative to a folder, as `\\?\C:\...`.
std::wstring PathOf(const OBJECT_ATTRIBUTES* object) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetFinalPathNameByHandleW(object->RootDirectory, path.data(), path.size(), 0));
    const UNICODE_STRING& name = *object->ObjectName;
    return path + L'\\' + std::wstring(name.Buffer, name.Length / sizeof(wchar_t));
}

void Write(IIO& file, std::string_view text) {
    uint32_t written = 0;
    EXPECT_OK(file.Write(text.data(), text.size(), written));
}

TEST_F(FileLockTest, TheLockAndTheUnlockCarryOneNameWhateverBecomesOfThePath) {
    CreateDirectoryW((folder / L"Sub").c_str(), nullptr);
    const std::wstring kernelName = sim::KernelNameOf(folder / L"Sub\\new\\a.txt");
    auto lock = Lock(folder.Path() + L"/x/../Sub//new/./a.txt");
    EXPECT_EQ(locks.Locked(), Names{kernelName});

    RemoveDirectoryW((folder / L"Sub").c_str());
    host.locator.Withdraw(IFileNameMapper::Id);
    lock.reset();
    EXPECT_EQ(driver.Requests(0x643), Requests{Wire(0x643, Bytes().Text(kernelName))});
    EXPECT_EQ(driver.Requests(0x644), Requests{Wire(0x644, Bytes().Text(kernelName))});
}

// A missing file is locked in the folder that its path names, so a path without one is refused, whatever the current
// folder.
TEST_F(FileLockTest, ARelativePathToAMissingFileMustNameItsFolder) {
    CreateDirectoryW((folder / L"sub").c_str(), nullptr);
    folder.Write(L"here", "");
    const CurrentFolder inside(folder.Path());
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"new", {}},
        {L".\\new", {}},
        {L"sub\\..\\new", {}},
        {folder.Path().substr(0, 2) + L"new", {}},
        {L"here", sim::KernelNameOf(folder / L"here")},
        {L".\\sub\\new", sim::KernelNameOf(folder / L"sub\\new")},
    };
    for (const auto& [path, locked] : cases) {
        SCOPED_TRACE(testing::PrintToString(path));
        objptr_t<IFileLock> lock;
        const size_t requests = driver.Requests(0x643).size();
        if (locked.empty()) {
            EXPECT_CODE(manager->LockFile(path.c_str(), lock.put()), 0x80010109);
            EXPECT_EQ(driver.Requests(0x643).size(), requests);
        } else {
            EXPECT_OK(manager->LockFile(path.c_str(), lock.put()));
            EXPECT_EQ(locks.Locked(), Names{locked});
        }
    }
}

// Windows forms a user's name before a file system sees it: the last component loses the dots and spaces that end it,
// a folder's name one dot that ends it, and a name given with \\?\ is taken as written. Whatever name the library
// is handed, the file is locked, made, renamed or found where the host's own CreateFileW of that name finds it.
TEST_F(FileLockTest, EveryUserNameReachesTheKernelAsWindowsFormsIt) {
    enum Place { Locked, RenamedByName, RenamedByPath, Mapped };
    // A name in it has over 260 characters.
    const std::wstring deep = folder / std::wstring(250 - folder.Path().size(), L'd');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    const auto mapper = host.Create<IFileNameMapper>(class_id::FileNameMapper);
    const auto listing = [&](const std::wstring& base) {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(L"\\\\?\\" + base)) {
            if (!entry.is_directory())
                names.insert(entry.path().filename().wstring());
        }
        return names;
    };
    const std::tuple<Place, std::wstring, std::wstring, bool> cases[] = {
        {Locked, L"a.", L"a", false},
        {Locked, L"a ", L"a", false},
        {Locked, L"a. .", L"a", false},
        {Locked, L"gone.\\a.txt. ", L"gone\\a.txt", false},
        {Locked, L"gone..\\a", L"gone.\\a", false},
        {Locked, L"a.", L"a.", true},
        {RenamedByName, L"b.txt.", L"b.txt", false},
        {RenamedByName, L"c.txt ", L"c.txt", false},
        {RenamedByName, L"c. .", L"c", false},
        {RenamedByPath, L"d.txt.", L"d.txt", false},
        {RenamedByPath, L"d.txt.", L"d.txt.", true},
        {Mapped, L"x.txt.", L"x.txt", false},
        {Mapped, L"x.txt ", L"x.txt", false},
        {Mapped, L"x. .", L"x", false},
        {Mapped, L"x.txt.", L"x.txt.", true},
    };
    for (const auto& [place, written, formed, literal] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::tuple(int(place), written, literal)));
        const std::wstring base = place == Mapped ? deep + L'\\' + std::wstring(20, L'n') : folder.Path() + L'\\';
        for (const std::wstring& name : listing(folder.Path()))
            DeleteFileW((L"\\\\?\\" + folder / name).c_str());
        for (const std::wstring& name : listing(deep))
            DeleteFileW((L"\\\\?\\" + deep + L'\\' + name).c_str());
        const std::wstring given = (literal ? L"\\\\?\\" : L"") + base + written;
        const std::wstring where = base + formed;
        const size_t backslash = where.rfind(L'\\');

        if (place == Locked) {
            const auto lock = Lock(given);
            EXPECT_EQ(locks.Locked(), Names{sim::KernelNameOf(where)});
            if (formed.find(L'\\') == formed.npos) {
                objptr_t<IIO> file;
                EXPECT_OK(lock->CreateLockedFile(FullAccess, ShareAll, oxa::io_disposition::CreateNew, 0, file.put()));
            }
        } else if (place == Mapped) {
            ASSERT_TRUE(oxa::FileHandle(
                CreateFileW((L"\\\\?\\" + where).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));
            oxa::types::wstring_t kernelName;
            // Only the file of the name as written is there.
            EXPECT_OK(mapper->UserFileName2KernelFileName(given.c_str(), kernelName));
            // Wine names a file whose name ends in a dot without it.
            if (!literal) {
                EXPECT_EQ(kernelName.c_str(), sim::KernelNameOf(where));
            }
        } else {
            const auto file = Open(L"seed");
            const std::wstring name = place == RenamedByName ? written : given;
            EXPECT_OK(file->RenameTo(name.c_str(), false));
        }
        if (formed.find(L'\\') == formed.npos) {
            EXPECT_EQ(listing(where.substr(0, backslash)), Names{where.substr(backslash + 1)});
            EXPECT_TRUE(
                oxa::FileHandle(CreateFileW(given.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)))
                << GetLastError();
        }
    }
}

// A name that the library has formed is the name that Windows would have made: given to Windows again, it is formed a
// second time, and a folder's name that ends in a dot loses it, or a drive's current folder becomes its root or moves
// one folder down. Every place that takes a user's name gets the file that the host's own CreateFileW of it gets.
TEST_F(FileLockTest, AFormedNameIsNotFormedASecondTime) {
    enum Place { Locked, RenamedByPath, Mapped };
    const std::wstring drive = folder.Path().substr(0, 2);
    const std::wstring up = drive + L"..\\";
    for (const wchar_t* name : {L"d", L"d.", L"sub"})
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder / name).c_str(), nullptr)) << name;
    const auto mapper = host.Create<IFileNameMapper>(class_id::FileNameMapper);
    const std::wstring elsewhere[] = {folder / L"d\\here", folder / L"sub\\here", drive + L"\\here"};
    const auto remove = [&] {
        for (const std::wstring& path : elsewhere)
            DeleteFileW((L"\\\\?\\" + path).c_str());
        DeleteFileW((L"\\\\?\\" + folder / L"here").c_str());
        DeleteFileW((L"\\\\?\\" + folder / L"d.\\here").c_str());
    };
    const std::wstring deep = std::wstring(260, L'n') + L"\\..\\here";
    // Relative names start from "sub" when they go up, so that the drive's current folder is not its root.
    const std::tuple<Place, std::wstring, std::wstring> cases[] = {
        {Locked, drive + L".\\here", L"here"},               // not the drive's root
        {Locked, up + L"here", L"here"},                     // not "sub"
        {Locked, drive + L".\\sub\\new", L"sub\\new"},       // a missing file
        {RenamedByPath, drive + L".\\here", L"here"},        // not into the drive's root
        {RenamedByPath, up + L"here", L"here"},              // not into "sub"
        {RenamedByPath, folder / L"d..\\here", L"d.\\here"}, // not into "d"
        {Mapped, drive + L".\\here", L"here"},               // each as long as Windows opens it,
        {Mapped, up + L"here", L"here"},                     // and longer
        {Mapped, drive + L".\\" + deep, L"here"},
        {Mapped, up + deep, L"here"},
        {Mapped, L"\\\\.\\" + folder / deep, L"here"},
        {Mapped, drive + L"\\..\\" + folder.Path().substr(3) + L"\\" + deep, L"here"},
    };
    for (const auto& [place, given, where] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::tuple(int(place), given)));
        remove();
        if (where.ends_with(L"here"))
            folder.Write(place == RenamedByPath ? L"seed" : L"here", "x");
        const CurrentFolder inside(given.starts_with(up) ? folder / L"sub" : folder.Path());
        if (place == Locked) {
            const auto lock = Lock(given);
            EXPECT_EQ(locks.Locked(), Names{sim::KernelNameOf(folder / where)});
        } else if (place == Mapped) {
            oxa::types::wstring_t kernelName;
            EXPECT_OK(mapper->UserFileName2KernelFileName(given.c_str(), kernelName));
            EXPECT_EQ(kernelName.c_str(), sim::KernelNameOf(folder / where));
        } else {
            const auto file = Open(L"seed");
            EXPECT_OK(file->RenameTo(given.c_str(), false));
            EXPECT_NE(GetFileAttributesW((L"\\\\?\\" + folder / where).c_str()), INVALID_FILE_ATTRIBUTES);
        }
        for (const std::wstring& path : elsewhere)
            EXPECT_EQ(GetFileAttributesW((L"\\\\?\\" + path).c_str()), INVALID_FILE_ATTRIBUTES) << path;
    }
    remove();
}

TEST_F(FileLockTest, TheDriversRefusalsAreReported) {
    auto lock = Lock(folder / L"a");
    IFileLock* second = nullptr;
    EXPECT_CODE(manager->LockFile((folder / L"a").c_str(), &second), 0x80010104);
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x80070020. QRT_LockFileFLE failed with \\Device\\"));
    EXPECT_EQ(locks.Locked().size(), 1u);
    EXPECT_CODE(manager->LockFile(L"missing", &second), 0x80010109);
    EXPECT_CODE(manager->LockFile(nullptr, &second), 0x80000046);
    EXPECT_EQ(second, nullptr);

    driver.Fail(0x644, E_FAIL);
    lock.reset();
    EXPECT_EQ(host.tracer.Count(300, "QRT_UnLockFileFLE failed with \\Device\\"), 1u);
}

TEST_F(FileLockTest, NoFailureLeavesALockBehind) {
    Lock(folder / L"a");
    for (sim::Countdown* countdown : {&host.allocator.failure, &host.locator.failure, &heap.failure}) {
        const uint32_t failures = FailEachInTurn(*countdown, [&] {
            objptr_t<IFileLock> lock;
            const ResultCode code = manager->LockFile((folder / L"a").c_str(), lock.put());
            EXPECT_EQ(locks.Locked().size(), oxa::Failed(code) ? 0u : 1u);
        });
        EXPECT_NE(failures, 0u);
    }
}

// A file kept open without sharing would stay so, and locked to everyone else, for the life of the host.
TEST_F(FileLockTest, NoFailureLeavesAFileOpen) {
    const auto model = Open(L"model");
    const auto lock = Lock(folder / L"a");
    const std::wstring path = folder / L"a";
    // The name mapper's interceptor keeps its own.
    const size_t kept = handles.OpenHandles();
    const std::function<ResultCode(IIO**)> opens[] = {
        [&](IIO** file) { return lock->CreateLockedFile(FullAccess, 0, oxa::io_disposition::OpenAlways, 0, file); },
        [&](IIO** file) {
            return lock->CreateStreamForLockedFile(L":log", FullAccess, 0, oxa::io_disposition::OpenAlways, 0, file);
        },
        [&](IIO** file) {
            DeleteFileW(path.c_str());
            return lock->CreateLockedFileWithTemplate(FullAccess, 0, model.get(), file);
        },
    };
    for (sim::Countdown* countdown : {&host.allocator.failure, &heap.failure}) {
        for (size_t number = 0; number != std::size(opens); ++number) {
            SCOPED_TRACE(number);
            const uint32_t failures = FailEachInTurn(*countdown, [&] {
                objptr_t<IIO> file;
                const ResultCode code = opens[number](file.put());
                EXPECT_EQ(oxa::Failed(code), !file);
                file.reset();
                EXPECT_EQ(handles.OpenHandles(), kept);
                const oxa::FileHandle alone(
                    CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                EXPECT_TRUE(alone || GetLastError() == ERROR_FILE_NOT_FOUND) << GetLastError();
            });
            EXPECT_NE(failures, 0u);
        }
    }
}

TEST_F(FileLockTest, FilesAndStreamsAreOpenedUnderTheLockedName) {
    const auto lock = Lock(folder / L"a.txt");
    std::vector<std::wstring> opened;
    const auto watch = SIM_REPLACE(library.Module(), NtCreateFile,
                                   [&](auto original, auto file, auto access, OBJECT_ATTRIBUTES* object, auto... rest) {
                                       if (object->RootDirectory)
                                           opened.push_back(PathOf(object));
                                       return original(file, access, object, rest...);
                                   });
    objptr_t<IIO> file;

    EXPECT_CODE(lock->CreateLockedFile(1, 0, 4, 0, file.put()), 0x80010102);
    EXPECT_FALSE(file);
    ASSERT_OK(lock->CreateLockedFile(2, 0, 2, 0x1, file.put()));
    EXPECT_TRUE(GetFileAttributesW((folder / L"a.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_OK(lock->CreateStreamForLockedFile(nullptr, 1, 0, 4, 0, file.put()));
    lock->CreateStreamForLockedFile(L":log", 1, 0, 4, 0, file.put());

    const std::wstring path = L"\\\\?\\" + folder / L"a.txt";
    EXPECT_EQ(opened, (std::vector{path, path, path, path + L":log"}));
}

TEST_F(FileLockTest, AFileIsRewrittenFromItsOwnTemplateAndExchanged) {
    const Bytes privileges = Privileges();
    sim::FileCompression compression(library.Module());
    const oxa::datetime_t written(0x01d0'0000'0000'0000);
    folder.Write(L"a", "old");
    auto lock = Lock(folder / L"a");
    objptr_t<IIO> original;
    ASSERT_OK(lock->CreateLockedFile(FullAccess, ShareAll, 4, 0, original.put()));
    ASSERT_OK(query_interface_cast<IFileProperties>(original)->SetLastWriteTime(written));
    ASSERT_OK(query_interface_cast<IFileProperties>(original)->SetAttributes(FILE_ATTRIBUTE_READONLY));
    compression.Of(HandleOf(original.get())) = 2;

    objptr_t<IIO> copy;
    EXPECT_CODE(lock->CreateLockedFileWithTemplate(FullAccess, ShareAll, original.get(), copy.put()), 0x80010105);
    ASSERT_OK(Lock(folder / L"b")->CreateLockedFileWithTemplate(FullAccess, ShareAll, original.get(), copy.put()));
    oxa::datetime_t time;
    ASSERT_OK(query_interface_cast<IFileProperties>(copy)->GetLastWriteTime(time));
    EXPECT_EQ(time, written);
    EXPECT_EQ(compression.Of(HandleOf(copy.get())), 2);

    Write(*copy, "new");
    ASSERT_OK(lock->ExchangeWith(original.get(), copy.get()));
    Write(*copy, "er");
    EXPECT_EQ(FolderContents(), (Contents{{L"a", "newer"}, {L"b", "old"}}));
    EXPECT_TRUE(GetFileAttributesW((folder / L"a").c_str()) & FILE_ATTRIBUTE_READONLY);

    lock.reset();
    EXPECT_EQ(locks.Locked(), Names{});
    EXPECT_EQ(Privileges(), privileges);
}

TEST_F(FileLockTest, TheTemplatesDescriptorIsPassedOnAndFreedOnEveryPath) {
    const auto model = Open(L"model");
    const auto lock = Lock(folder / L"a");
    DWORD refusal = ERROR_SUCCESS;
    void* live = nullptr;
    std::vector<bool> passed;
    const auto read = SIM_REPLACE(library.Module(), GetSecurityInfo, [&](auto original, auto... args) {
        const DWORD error = refusal != ERROR_SUCCESS ? refusal : original(args...);
        live = *std::get<7>(std::tuple(args...));
        return error;
    });
    const auto create =
        SIM_REPLACE(library.Module(), NtCreateFile,
                    [&](auto original, auto file, auto access, OBJECT_ATTRIBUTES* object, auto... rest) {
                        if (object->RootDirectory)
                            passed.push_back(live && object->SecurityDescriptor == live);
                        return original(file, access, object, rest...);
                    });
    const auto free = SIM_REPLACE(library.Module(), LocalFree, [&](auto original, void* block) {
        live = block == live ? nullptr : live;
        return original(block);
    });
    objptr_t<IIO> file;

    for (const uint32_t code : {0u, 0x80010105}) {
        EXPECT_CODE(lock->CreateLockedFileWithTemplate(FullAccess, ShareAll, model.get(), file.put()), code);
        EXPECT_EQ(live, nullptr);
    }

    DeleteFileW((folder / L"a").c_str());
    refusal = ERROR_ACCESS_DENIED;
    EXPECT_OK(lock->CreateLockedFileWithTemplate(FullAccess, ShareAll, model.get(), file.put()));
    EXPECT_EQ(host.tracer.Count(600, "zorvpp\tGetSecurityFileInfo failed."), 1u);
    EXPECT_EQ(passed, (std::vector{true, true, false}));
}

TEST_F(FileLockTest, ATemplateWithoutCompressionAsksForNone) {
    const auto model = Open(L"model");
    const auto lock = Lock(folder / L"a");
    std::vector<DWORD> codes;
    const auto refuse = SIM_REPLACE(library.Module(), DeviceIoControl, [&](auto, HANDLE, DWORD code, auto...) {
        codes.push_back(code);
        return FALSE;
    });
    objptr_t<IIO> file;
    EXPECT_OK(lock->CreateLockedFileWithTemplate(FullAccess, ShareAll, model.get(), file.put()));
    EXPECT_EQ(codes, std::vector<DWORD>{0x9003c});
}

TEST_F(FileLockTest, FilesThatNoLockHasOpenedAndNullArgumentsAreRefused) {
    const auto lock = Lock(folder / L"a");
    const auto own = Open(L"b");
    // Any object without the interfaces of a file will do.
    auto* foreign = reinterpret_cast<IIO*>(manager.get());
    objptr_t<IIO> file;

    EXPECT_CODE(lock->CreateLockedFileWithTemplate(FullAccess, 0, foreign, file.put()), 0x80000001);
    EXPECT_CODE(lock->ReplaceWith(foreign), 0x80000001);
    EXPECT_CODE(lock->ExchangeWith(own.get(), foreign), 0x80000001);
    EXPECT_CODE(lock->CreateLockedFileWithTemplate(FullAccess, 0, nullptr, file.put()), 0x80000046);
    EXPECT_CODE(lock->CreateLockedFile(FullAccess, 0, 1, 0, nullptr), 0x80000046);
    EXPECT_CODE(lock->ExchangeWith(own.get(), nullptr), 0x80000046);
    EXPECT_CODE(lock->ExchangeWithPath(nullptr), 0x80000046);
    EXPECT_CODE(lock->ReplaceWithFile(nullptr), 0x80000046);

    host.locator.Withdraw(IFileNameMapper::Id);
    EXPECT_CODE(lock->CreateLockedFile(FullAccess, 0, 1, 0, file.put()), 0x8000004c);
    EXPECT_EQ(FolderContents(), (Contents{{L"b", ""}}));
}

TEST_F(FileLockTest, BothFormsOfReplaceOverwriteTheLockedFile) {
    folder.Write(L"a", "old");
    folder.Write(L"b", "by path");
    folder.Write(L"c", "by file");
    // Only the kernel name that was locked makes sense of this path.
    const auto lock = Lock(folder.Path() + L"/missing/../a");

    ASSERT_OK(lock->ReplaceWith((folder / L"b").c_str()));
    EXPECT_EQ(FolderContents(), (Contents{{L"a", "by path"}, {L"c", "by file"}}));
    ASSERT_OK(lock->ReplaceWith(Open(L"c").get()));
    EXPECT_EQ(FolderContents(), (Contents{{L"a", "by file"}}));

    EXPECT_CODE(lock->ReplaceWith((folder / L"b").c_str()), 0x80010102);
    EXPECT_EQ(host.tracer.Count(300, "GetLastError(): 2MoveFileEx failed with C:\\"), 1u);
}

/// A host's own file object over a handle that the host opened.
struct HostFile : sim::ScopedObject<IFileIoInternal, IFileHandle> {
    explicit HostFile(HANDLE handle) : handle(handle) {}

    ResultCode OXA_CALL Read(void*, uint32_t, uint32_t&) override { return oxa::result::NotImplemented; }
    ResultCode OXA_CALL Write(const void*, uint32_t, uint32_t&) override { return oxa::result::NotImplemented; }
    ResultCode OXA_CALL Seek(oxa::SeekOrigin, int64_t, uint64_t*) override { return oxa::result::NotImplemented; }
    ResultCode OXA_CALL GetPosition(uint64_t&) override { return oxa::result::NotImplemented; }
    ResultCode OXA_CALL GetSize(uint64_t&) override { return oxa::result::NotImplemented; }
    ResultCode OXA_CALL SetSize(uint64_t) override { return oxa::result::NotImplemented; }
    ResultCode OXA_CALL Flush() override { return oxa::result::NotImplemented; }
    ResultCode OXA_CALL Delete() override { return oxa::result::NotImplemented; }
    ResultCode OXA_CALL RenameTo(const wchar_t*, bool) override { return oxa::result::NotImplemented; }
    ResultCode OXA_CALL CreateStreamEnumerator(IFileStreamEnumerator**) override { return oxa::result::NotImplemented; }
    ResultCode OXA_CALL GetHandle(HANDLE& file) override {
        file = handle;
        return oxa::result::Ok;
    }

    HANDLE handle;
};

// Windows refuses to replace a file with a folder, and a folder is no file to exchange.
TEST_F(FileLockTest, NoFolderTakesTheLockedName) {
    folder.Write(L"a", "old");
    CreateDirectoryW((folder / L"dir").c_str(), nullptr);
    folder.Write(L"dir\\x", "x");
    const std::wstring dir = folder / L"dir";
    // Files are open only where the form takes them: no file replaces an open one.
    const std::pair<bool, std::function<ResultCode(IFileLock&, IIO * original, IIO * folderObject)>> operations[] = {
        {false, [&](IFileLock& lock, IIO*, IIO*) { return lock.ReplaceWith(dir.c_str()); }},
        {true, [](IFileLock& lock, IIO*, IIO* folderObject) { return lock.ReplaceWith(folderObject); }},
        {false, [&](IFileLock& lock, IIO*, IIO*) { return lock.ExchangeWith(dir.c_str()); }},
        {true,
         [](IFileLock& lock, IIO* original, IIO* folderObject) { return lock.ExchangeWith(original, folderObject); }},
    };
    const Contents before = FolderContents();
    for (size_t number = 0; number != std::size(operations); ++number) {
        SCOPED_TRACE(number);
        {
            const auto& [byObject, operation] = operations[number];
            const oxa::FileHandle opened(byObject
                                             ? CreateFileW(dir.c_str(), DELETE | FILE_READ_ATTRIBUTES, ShareAll,
                                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                             : INVALID_HANDLE_VALUE);
            HostFile folderObject(opened.Get());
            const auto original = number == 3 ? Open(L"a") : nullptr;
            EXPECT_CODE(operation(*Lock(folder / L"a"), original.get(), &folderObject), 0x80000046);
        }
        EXPECT_EQ(FolderContents(), before);
        EXPECT_TRUE(GetFileAttributesW(dir.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    }
}

TEST_F(FileLockTest, ARelativeLockActsOnTheFileThatItLockedAfterTheCurrentFolderHasChanged) {
    using Files = std::vector<objptr_t<IFileIoInternal>>;
    CreateDirectoryW((folder / L"one").c_str(), nullptr);
    CreateDirectoryW((folder / L"two").c_str(), nullptr);
    const std::wstring other = folder / L"new";
    const Contents replaced = {{L"one\\a", "new"}, {L"two\\a", "two"}};
    const Contents exchanged = {{L"new", "one"}, {L"one\\a", "new"}, {L"two\\a", "two"}};
    const std::tuple<std::vector<std::wstring>, std::function<ResultCode(IFileLock&, const Files&)>, Contents> cases[] =
        {
            {{}, [&](IFileLock& lock, const Files&) { return lock.ReplaceWith(other.c_str()); }, replaced},
            {{L"new"}, [](IFileLock& lock, const Files& files) { return lock.ReplaceWith(files[0].get()); }, replaced},
            {{}, [&](IFileLock& lock, const Files&) { return lock.ExchangeWith(other.c_str()); }, exchanged},
            {{L"one\\a", L"new"},
             [](IFileLock& lock, const Files& files) { return lock.ExchangeWith(files[0].get(), files[1].get()); },
             exchanged},
        };
    for (size_t number = 0; number != std::size(cases); ++number) {
        SCOPED_TRACE(number);
        const auto& [opened, operation, after] = cases[number];
        folder.Write(L"one\\a", "one");
        folder.Write(L"two\\a", "two");
        folder.Write(L"new", "new");
        Files files;
        for (const std::wstring& name : opened)
            files.push_back(Open(name));
        objptr_t<IFileLock> lock;
        {
            const CurrentFolder one(folder / L"one");
            lock = Lock(L"a");
        }

        const CurrentFolder two(folder / L"two");
        EXPECT_OK(operation(*lock, files));
        EXPECT_EQ(FolderContents(), after);
    }
}

TEST_F(FileLockTest, NoOperationFollowsAFolderOfTheLockedPathThatHasBeenRetargeted) {
    using Files = std::vector<objptr_t<IFileIoInternal>>;
    for (const wchar_t* name : {L"link", L"link\\sub", L"elsewhere", L"elsewhere\\sub"})
        CreateDirectoryW((folder / name).c_str(), nullptr);
    const std::wstring source = folder / L"new";
    objptr_t<IIO> file;
    const std::tuple<const wchar_t*, std::vector<std::wstring>, std::function<ResultCode(IFileLock&, const Files&)>>
        cases[] = {
            {L"b",
             {},
             [&](IFileLock& lock, const Files&) {
                 return lock.CreateLockedFile(FullAccess, ShareAll, 3, 0, file.put());
             }},
            {L"a",
             {},
             [&](IFileLock& lock, const Files&) {
                 return lock.CreateStreamForLockedFile(L":log", FullAccess, ShareAll, 3, 0, file.put());
             }},
            {L"b",
             {L"model"},
             [&](IFileLock& lock, const Files& files) {
                 return lock.CreateLockedFileWithTemplate(FullAccess, ShareAll, files[0].get(), file.put());
             }},
            {L"a", {}, [&](IFileLock& lock, const Files&) { return lock.ReplaceWith(source.c_str()); }},
            {L"a", {L"new"}, [](IFileLock& lock, const Files& files) { return lock.ReplaceWith(files[0].get()); }},
            {L"a", {}, [&](IFileLock& lock, const Files&) { return lock.ExchangeWith(source.c_str()); }},
            {L"a",
             {L"link\\sub\\a", L"new"},
             [](IFileLock& lock, const Files& files) { return lock.ExchangeWith(files[0].get(), files[1].get()); }},
        };
    const auto narrow = [](const std::wstring& text) { return std::string(text.begin(), text.end()); };
    for (size_t number = 0; number != std::size(cases); ++number) {
        SCOPED_TRACE(number);
        const auto& [locked, opened, operation] = cases[number];
        for (const auto& [name, content] : FolderContents())
            DeleteFileW((folder / name).c_str());
        folder.Write(L"link\\sub\\a", "locked");
        folder.Write(L"elsewhere\\sub\\a", "elsewhere");
        folder.Write(L"new", "new");
        folder.Write(L"model", "model");
        const Contents before = FolderContents();
        Files files;
        for (const std::wstring& name : opened)
            files.push_back(Open(name));
        const auto lock = Lock(folder / L"link\\sub\\" + locked);

        {
            const sim::RetargetedLink link(library.Module(), folder / L"link", folder / L"elsewhere");
            host.tracer.Clear();
            EXPECT_CODE(operation(*lock, files), 0x8000004a);
            EXPECT_EQ(FolderContents(), before);
            EXPECT_TRUE(host.tracer.Has(300, narrow(sim::KernelNameOf(folder / L"link\\sub\\" + locked)) +
                                                 " now leads to " +
                                                 narrow(sim::KernelNameOf(folder / L"elsewhere\\sub"))));
        }
        EXPECT_OK(operation(*lock, files));
        file.reset();
    }
}

TEST_F(FileLockTest, AStreamNameNamesAStreamOfTheLockedFileAndNothingElse) {
    const auto lock = Lock(folder / L"a");
    objptr_t<IIO> file;
    for (const wchar_t* stream : {L".bak", L"\\..\\b", L":x\\..\\..\\b", L":x/y", L"b"})
        EXPECT_CODE(lock->CreateStreamForLockedFile(stream, FullAccess, ShareAll, 3, 0, file.put()), 0x80000046)
            << stream;
    EXPECT_EQ(FolderContents(), Contents{});
    EXPECT_OK(lock->CreateStreamForLockedFile(L"", FullAccess, ShareAll, 3, 0, file.put()));
    EXPECT_OK(lock->CreateStreamForLockedFile(L":log", FullAccess, ShareAll, 3, 0, file.put()));
}

} // namespace
