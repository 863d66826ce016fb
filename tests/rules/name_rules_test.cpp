#include "early_launch_test.h"

namespace {

using NameRulesTest = EarlyLaunchTest;

TEST_F(NameRulesTest, CaseDoesNotCountAndTheOldestRuleDoes) {
    const auto services = ServiceNames(NewSet());
    EXPECT_OK(Add(services, L"Disk", 1));
    EXPECT_OK(Add(services, L"DISK", 2));
    EXPECT_OK(Add(services, L"", 3));

    EXPECT_EQ(VerdictOf(services, nullptr), 3u);
    for (const uint32_t verdict : {1, 2}) {
        EXPECT_EQ(VerdictOf(services, L"disk"), verdict);
        EXPECT_OK(services->Delete(L"dIsK"));
    }
    EXPECT_CODE(services->Delete(L"disk"), 0x8000004c);
}

TEST_F(NameRulesTest, AFileMustLieInsideTheWindowsDirectory) {
    const auto files = FileNames(NewSet());
    EXPECT_OK(Add(files, LR"(\SystemRoot\System32\a.sys)", 1));
    EXPECT_OK(Add(files, LR"(\SystemRoot.old\a.sys)", 2));
    EXPECT_EQ(mapper.lastUserName, L"");

    EXPECT_EQ(VerdictOf(files, LR"(\Device\HarddiskVolume2\windows\system32\A.sys)"), 1u);
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(mapper.lastUserName, windows);

    for (const wchar_t* outside : {LR"(\Device\HarddiskVolume2\Windows.old\a.sys)", LR"(C:\Windows\System32\a.sys)",
                                   LR"(\Device\HarddiskVolume2\Win)", static_cast<const wchar_t*>(nullptr)}) {
        EXPECT_CODE(Add(files, outside, 3), 0x80000046);
        EXPECT_CODE(VerdictOf(files, outside), 0x80000046);
        EXPECT_CODE(files->Delete(outside), 0x80000046);
    }
    EXPECT_TRUE(host.tracer.Has(300, R"(System directory: \Device\HarddiskVolume2\Windows, Path: C:\WINDOWS\SYS)"));

    mapper.kernelName = LR"(\Device\HarddiskVolume3\)";
    EXPECT_EQ(VerdictOf(files, LR"(\Device\HarddiskVolume3\System32\a.sys)"), 1u);
}

TEST_F(NameRulesTest, AFileNameWithAComponentThatNoFileCanHaveIsRefused) {
    const auto files = FileNames(NewSet());
    EXPECT_OK(Add(files, LR"(\SystemRoot\System32\a.b.sys)", 1));
    EXPECT_OK(Add(files, LR"(\Device\HarddiskVolume2\Windows\...x\.a\a b.sys)", 2));

    for (const wchar_t* name :
         {LR"(\Device\HarddiskVolume2\Windows\..\Temp\evil.sys)",
          LR"(\Device\HarddiskVolume2\Windows\System32\..\..\evil.sys)",
          LR"(\Device\HarddiskVolume2\Windows\System32\..)", LR"(\Device\HarddiskVolume2\Windows\.\a.sys)",
          LR"(\SystemRoot\..\Temp\evil.sys)", LR"(\SystemRoot\System32\.\a.sys)", LR"(\SystemRoot\System32\a.sys.)",
          LR"(\SystemRoot\System32\a.sys )", LR"(\SystemRoot\System32. .\a.sys)",
          LR"(\Device\HarddiskVolume2\Windows\System32 \a.sys)",
          // A forward slash separates too, where Windows forms a name from a path.
          LR"(\SystemRoot\System32/../../Temp/evil.sys)", LR"(\Device\HarddiskVolume2\Windows\a/../../evil.sys)",
          LR"(\SystemRoot\System32/./a.sys)", LR"(\SystemRoot\System32 /a.sys)"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        EXPECT_CODE(Add(files, name, 3), 0x80000046);
        EXPECT_CODE(VerdictOf(files, name), 0x80000046);
        EXPECT_CODE(files->Delete(name), 0x80000046);
    }
    EXPECT_TRUE(host.tracer.Has(300, R"(Path: \SYSTEMROOT\..\TEMP\EVIL.SYS)"));
    EXPECT_EQ(VerdictOf(files, LR"(\SystemRoot\System32\A.B.SYS)"), 1u);
    EXPECT_EQ(VerdictOf(files, LR"(\SystemRoot\...X\.A\A B.SYS)"), 2u);
}

TEST_F(NameRulesTest, AnUnknownWindowsDirectoryFailsTheCall) {
    const auto files = FileNames(NewSet());

    mapper.kernelName.clear();
    EXPECT_CODE(Add(files, L"\\a.sys", 1), 0x8000004b);
    mapper.code = oxa::result::PathNotFound;
    EXPECT_CODE(Add(files, L"\\a.sys", 1), 0x80010103);

    const auto refuse = SIM_REPLACE(library.Module(), GetSystemWindowsDirectoryW, [](auto...) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0u;
    });
    EXPECT_CODE(Add(files, L"\\a.sys", 1), 0x80000045);
    EXPECT_TRUE(host.tracer.Has(300, "GetLastError(): 5GetWindowsDirectory failed"));
}

TEST_F(NameRulesTest, TheLongestNameThatFitsItsElementIsStoredAndALongerOneRefused) {
    const std::wstring longest(32767, L'x');
    const SetPtr set = NewSet();
    EXPECT_OK(Add(ServiceNames(set), longest.c_str(), 1));
    EXPECT_CODE(Add(ServiceNames(set), (longest + L'x').c_str(), 2), 0x80000046);

    ASSERT_OK(set->CommitChanges());
    EXPECT_EQ(VerdictOf(ServiceNames(ActiveSet()), longest.c_str()), 1u);
}

} // namespace
