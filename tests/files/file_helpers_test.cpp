#include "files/file_helpers.h"

#include "files/win32_file.h"
#include "sim/host/host_object.h"
#include "sim/windows/kernel_names.h"
#include "support/results.h"
#include "support/temp_folder.h"
#include "utils/errors.h"
#include "utils/security.h"

#include <winternl.h>

namespace {

using namespace zorv;
using oxa::types::wstring_t;

/// Maps by the text alone.
struct TextMapper : sim::ScopedObject<IFileNameMapper> {
    ResultCode OXA_CALL KernelFileName2UserFileName(const wchar_t*, wstring_t&) override { return Reserved(); }
    ResultCode OXA_CALL Reserved() override { return result::NotImplemented; }
    ResultCode OXA_CALL UserFileName2KernelFileName(const wchar_t* userName, wstring_t& kernelName) override {
        kernelName.assign(L"<").append(userName).append(L">");
        given = userName;
        return code;
    }

    ResultCode code = 0;
    std::wstring given;
};

class FileHelpersTest : public testing::Test {
protected:
    /// The code of what `action` throws, whose text is kept in `message`.
    template <class Action>
    ResultCode Thrown(Action action) {
        try {
            action();
            return 0;
        } catch (ZorvppException& error) {
            message = error.Details().Text().view();
            return error.Code();
        }
    }

    static uint32_t Privilege(const wchar_t* name) {
        uint32_t attributes = 0xdead;
        GetTokenPrivilegeAttributes(name, OpenCurrentToken().Get(), &attributes);
        return attributes;
    }

    sim::KernelNames kernelNames{sim::ThisProgram()};
    TempFolder folder;
    TextMapper mapper;
    std::wstring message;
};

// The folder is named with a separator behind it, which Windows takes as a folder's name.
TEST_F(FileHelpersTest, AMissingFileTakesTheNameOfItsNearestFolder) {
    EXPECT_EQ(UserPath2KernelPath((folder / LR"(new\f.txt)").c_str(), &mapper).c_str(),
              L"<" + folder.Path() + LR"(\>\new\f.txt)");
    EXPECT_STREQ(UserPath2KernelPath(LR"(C:\no such file)", &mapper).c_str(), LR"(<C:\>\no such file)");

    mapper.code = result::AccessDenied;
    EXPECT_CODE(Thrown([&] { UserPath2KernelPath(LR"(C:\)", &mapper); }), 0x80000045);
    EXPECT_EQ(message, LR"(UserPath2KernelPath failed with userPath = C:\ kernelPath = <C:\>)");
}

// Beside a folder whose name ends in a dot or a space lies the folder that its name reaches as a last name: the
// mapper must be handed a name that opens the folder of the path.
TEST_F(FileHelpersTest, TheNearestFolderIsHandedOnByANameThatOpensIt) {
    const auto identity = [](const std::wstring& path) {
        const oxa::FileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, oxa::ShareAll, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION information = {};
        EXPECT_TRUE(GetFileInformationByHandle(file.Get(), &information)) << path;
        return std::pair(information.nFileIndexHigh, information.nFileIndexLow);
    };
    for (const wchar_t* name : {L"d", L"d.", L"e", L"e "})
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder / name).c_str(), nullptr)) << name;
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {{L"d..\\new", L"d."}, {L"e \\new", L"e "}};
    for (const auto& [given, nearest] : cases) {
        EXPECT_TRUE(UserPath2KernelPath((folder / given).c_str(), &mapper).view().ends_with(L">\\new")) << given;
        EXPECT_EQ(identity(mapper.given), identity(L"\\\\?\\" + folder / nearest)) << given;
    }
}

TEST_F(FileHelpersTest, APathWhoseRootIsUnreachableNeverBecomesALocalName) {
    for (const wchar_t* path : {LR"(\\srv\share\a.txt)", LR"(\\srv)", LR"(/\srv\share\a.txt)",
                                LR"(\\?\UNC\srv\share\a.txt)", LR"(\\?\Q:\a.txt)", LR"(Q:\a.txt)", L"bare", L""})
        EXPECT_CODE(Thrown([&] { UserPath2KernelPath(path, &mapper); }), 0x80010109) << path;
}

// As Windows forms a path before a file system sees it, but as relative as it was.
TEST_F(FileHelpersTest, AUserPathIsFormedAsWindowsFormsIt) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {LR"(C:\d\a.)", LR"(C:\d\a)"},
        {LR"(C:/d/a. .)", LR"(C:\d\a)"},
        {LR"(C:\d.\a)", LR"(C:\d\a)"},
        {LR"(C:\d..\a)", LR"(C:\d.\a)"},
        {LR"(C:\d \a.txt )", LR"(C:\d \a.txt)"},
        {LR"(C:\d\a:log.)", LR"(C:\d\a:log)"},
        {LR"(C:\d\. .)", LR"(C:\d)"},
        {LR"(dir. \)", LR"(dir. )"},
        {LR"(a\..\b.)", L"b"},
        {LR"(..\a.)", LR"(..\a)"},
        {LR"(C:\..\a.)", LR"(C:\a)"},
        {LR"(\..\a)", LR"(\a)"},
        {LR"(\\srv\share\..\..\a)", LR"(\\srv\share\a)"},
        {LR"(\\srv\share\a )", LR"(\\srv\share\a)"},
        {LR"(\\?\C:\a. )", LR"(\\?\C:\a. )"},
        {LR"(C:\)", LR"(C:\)"},
        {LR"(C:a\..\b.)", L"C:b"},
        {LR"(C:..\a.)", LR"(C:..\a)"},
        {LR"(C:.\a)", L"C:a"},
        {L"", L""},
    };
    for (const auto& [given, formed] : cases)
        EXPECT_STREQ(FormUserPath(given).c_str(), formed) << given;
}

TEST_F(FileHelpersTest, LongNamesArriveWhole) {
    const std::wstring longPath = L"C:\\" + std::wstring(150, L'a') + L'\\' + std::wstring(150, L'b');
    EXPECT_EQ(DosPath2NtPath(longPath.c_str()).c_str(), LR"(\??\)" + longPath);
    EXPECT_CODE(Thrown([] { DosPath2NtPath(LR"(\Device\X)"); }), 0x80010109);

    std::wstring deep = folder.Path();
    while (deep.size() < 1100) {
        deep += L'\\' + std::wstring(200, L'd');
        ASSERT_TRUE(CreateDirectoryW((LR"(\\?\)" + deep).c_str(), nullptr));
    }
    const oxa::FileHandle opened = OpenForAttributes((LR"(\\?\)" + deep).c_str(), FILE_FLAG_BACKUP_SEMANTICS);
    const std::wstring name = GetKernelObjectName(opened.Get()).c_str();
    EXPECT_EQ(name, sim::KernelNameOf(deep));
    EXPECT_TRUE(name.starts_with(LR"(\Device\HarddiskVolume)"));
}

TEST_F(FileHelpersTest, ANamelessObjectHasAnEmptyNameAndABadHandleNone) {
    const oxa::KernelHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    EXPECT_TRUE(GetKernelObjectName(event.Get()).empty());

    NT_FILE_BASIC_INFORMATION information;
    EXPECT_CODE(Thrown([] { GetKernelObjectName(nullptr); }), 0x80000040);
    EXPECT_CODE(Thrown([&] { SetBasicInformation(nullptr, information); }), 0x8000004b);
    EXPECT_CODE(Thrown([&] { QueryBasicInformation(nullptr, information); }), 0x80000040);
    EXPECT_EQ(message, L"NTSTATUS = 0xc0000008. NtQueryInformationFile failed.");
}

TEST_F(FileHelpersTest, AFileIsOpenedByTheReferenceInItsIdentity) {
    const std::wstring path = folder.Write(L"a.txt");
    NTSTATUS status = 0;
    const auto open = SIM_REPLACE(sim::ThisProgram(), NtCreateFile,
                                  [&](auto, HANDLE* file, ACCESS_MASK, OBJECT_ATTRIBUTES* attributes, auto...) {
                                      const UNICODE_STRING& name = *attributes->ObjectName;
                                      EXPECT_EQ(sim::Bytes::From(name.Buffer, name.Length), sim::Words({2, 3}));
                                      if (status == 0)
                                          *file = OpenForAttributes(path.c_str(), 0).Detach();
                                      return status;
                                  });
    const auto name = [] { return GetKernelNameByFileId(nullptr, {1, {2, 3}}); };

    EXPECT_EQ(name().c_str(), sim::KernelNameOf(path));
    status = 0xc000000d;
    EXPECT_CODE(Thrown(name), 0x8000004c);
    status = 0xc0000022;
    EXPECT_CODE(Thrown(name), 0x80000040);
}

TEST_F(FileHelpersTest, OpenWordsAreTranslated) {
    EXPECT_EQ(MapIoAccessToWin32(0x3), 0x12019fu);
    EXPECT_EQ(MapIoAccessToWin32(0xfffffffc), 0x1301a0u);
    EXPECT_EQ(MapIoShareToWin32(0xfd), 5u);
    EXPECT_EQ(MapIoAttributesToWin32(0xffffffff), 0xa7u);
    const DWORD dispositions[] = {3, 2, 1, 4, 3, 5, 3};
    for (uint32_t value = 0; value < std::size(dispositions); ++value)
        EXPECT_EQ(MapIoDispositionToWin32(value), dispositions[value]) << value;
}

TEST_F(FileHelpersTest, PrivilegesAreEnabledForTheOpenOnlyAndAFailedOpenNeverSucceeds) {
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    SetTokenPrivilegeAttributes(SE_SECURITY_NAME, OpenCurrentToken().Get(), 0);
    SetTokenPrivilegeAttributes(SE_RESTORE_NAME, OpenCurrentToken().Get(), SE_PRIVILEGE_ENABLED);
    const auto folderHandle = reinterpret_cast<HANDLE>(0x1234);
    const auto open = SIM_REPLACE(sim::ThisProgram(), NtCreateFile,
                                  [&](auto, HANDLE*, ACCESS_MASK access, OBJECT_ATTRIBUTES* object, auto...) {
                                      const UNICODE_STRING& name = *object->ObjectName;
                                      EXPECT_EQ(std::wstring(name.Buffer, name.Length / 2), L"a.txt");
                                      EXPECT_EQ(object->RootDirectory, folderHandle);
                                      EXPECT_EQ(access, 0x1120089u);
                                      EXPECT_EQ(Privilege(SE_SECURITY_NAME), 2u);
                                      return NTSTATUS(0xc0000022);
                                  });
    const auto create = [&] { CreateWithAccessSystemSecurity(folderHandle, L"a.txt", 1, 0, nullptr, 4, 0); };

    EXPECT_CODE(Thrown(create), 0x80000045);
    EXPECT_EQ(message, L"CreateWithAccessSystemSecurity failed for file name = a.txt");
    EXPECT_EQ(Privilege(SE_SECURITY_NAME), 0u);
    EXPECT_EQ(Privilege(SE_RESTORE_NAME), 2u);

    SetTokenPrivilegeAttributes(SE_RESTORE_NAME, OpenCurrentToken().Get(), SE_PRIVILEGE_REMOVED);
    EXPECT_CODE(Thrown(create), 0x8000004b);
    EXPECT_EQ(message, L"Token must has SE_RESTORE_NAME privilege");
    EXPECT_EQ(Privilege(SE_SECURITY_NAME), 0u);
    EXPECT_TRUE(OpenThreadTokenForPrivileges());
    RevertToSelf();
}

TEST_F(FileHelpersTest, AnOpenKeepsItsPrivilegesWhenThatOfAnotherThreadEnds) {
    const oxa::KernelHandle processToken = OpenCurrentToken();
    const auto open = SIM_REPLACE(sim::ThisProgram(), NtCreateFile, [&](auto original, auto... args) {
        DisableTokenPrivilege(processToken.Get(), SE_SECURITY_NAME);
        EXPECT_EQ(Privilege(SE_SECURITY_NAME), 2u);
        return original(args...);
    });
    const oxa::FileHandle inside(CreateFileW(folder.Path().c_str(), FILE_TRAVERSE, oxa::ShareAll, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));

    EXPECT_OK(Thrown([&] { CreateWithAccessSystemSecurity(inside.Get(), L"a.txt", 1, 0, nullptr, 2, 0); }));
    EXPECT_NE(GetFileAttributesW((folder / L"a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(OpenThreadTokenForPrivileges());
}

} // namespace
