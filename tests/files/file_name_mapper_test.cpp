#include "support/interception_test.h"
#include "support/temp_folder.h"

#include <zorv/name_mapper.h>

#include <sstream>
#include <thread>

namespace {

using namespace zorv;

class FileNameMapperTest : public InterceptionTest {
protected:
    FileNameMapperTest() {
        kernelNames.AddDrive(L'K', LR"(\Device\HarddiskVolume71)");
        kernelNames.AddDrive(L'L', LR"(\Device\HarddiskVolume71)");
        kernelNames.AddDrive(L'M', LR"(\Device\Remote)", DRIVE_REMOTE);
        kernelNames.AddDrive(L'N', LR"(\??\K:\substituted)");
        kernelNames.SetDosName(LR"(\Device\HarddiskVolume710)", L"");
    }

    /// The user name, or the code of the failure.
    std::wstring ToUser(const std::wstring& kernelName) {
        oxa::types::wstring_t name;
        const ResultCode code = mapper->KernelFileName2UserFileName(kernelName.c_str(), name);
        return code == 0 ? name.c_str() : (std::wostringstream() << std::hex << code).str();
    }

    sim::Verdict Mount() { return events.Ask(sim::Event(3, 13, 1)); }

    oxa::objptr_t<IFileNameMapper> mapper = host.Create<IFileNameMapper>(class_id::FileNameMapper);
};

TEST_F(FileNameMapperTest, NetworkNamesCostNoSystemCall) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {LR"(\Device\LanmanRedirector\;Z:00000000000003e7\srv\share\)", LR"(\\srv\share)"},
        {LR"(\device\lanmanredirecvfs\srv\Share)", LR"(\\srv\Share)"},
        {LR"(\Device\HGFS\srv\share)", LR"(\\srv\share)"},
        {LR"(\Device\Mup\srv\share\)", LR"(\\srv\share\)"},
        {LR"(\Device\MuV\;LanmanRedirector\;Z:000\srv\share)", LR"(\\srv\share)"},
        {LR"(\Device\Mup\DfsClient\;X:000\srv\share\)", LR"(\\srv\share)"},
        {LR"(\Device\Mup\DfsClient)", LR"(\\DfsClient)"},
        {LR"(\Device\WinDfs\Root\srv\share)", LR"(\\srv\share)"},
        {LR"(\Device\WinDfs\X:0\srv\share\)", LR"(\\srv\share\)"},
        {LR"(\Device\WinDfs\Root)", L"80010109"},
        {LR"(\Device\Mup\;a\;b)", L"80010109"},
        {LR"(\Device\LanmanRedirector\;Z:0)", L"80010109"},
        {LR"(\??\C:\a.txt)", L"80010109"},
        {LR"(\Device)", L"80010109"},
    };
    for (const auto& [kernelName, expected] : cases)
        EXPECT_EQ(ToUser(kernelName), expected) << kernelName;
    EXPECT_EQ(host.tracer.Count(700, "Skip redirector. Network path = "), 4u);

    host.tracer.SetLevel(300);
    std::wstring connections;
    while (connections.size() < 200'000)
        connections += L"\\;";
    EXPECT_EQ(ToUser(LR"(\Device\Mup)" + connections + LR"(\srv)"), LR"(\\srv)");

    EXPECT_EQ(kernelNames.driveListQueries + kernelNames.dosNameQueries, 0u);
}

TEST_F(FileNameMapperTest, LocalNamesComeFromTheDrivesOrElseFromTheFilterManager) {
    const std::wstring longName(100, L'x');
    kernelNames.SetDosName(LR"(\Device\Harddisk0\Partition1)", L"P:");
    kernelNames.SetDosName(LR"(\Device\HarddiskDmVolumes\Grp\Volume1)", longName);
    kernelNames.SetDosName(LR"(\Device\Endless)", std::wstring(32768, L'x'));
    const std::pair<std::wstring, std::wstring> cases[] = {
        {LR"(\device\harddiskvolume71\Dir\A.txt)", LR"(K:\Dir\A.txt)"},
        {LR"(\Device\HarddiskVolume71)", L"K:"},
        {LR"(\Device\HarddiskVolume710\a)", LR"(\\?\GLOBALROOT\Device\HarddiskVolume710\a)"},
        {LR"(\Device\Harddisk0\Partition1)", L"P:"},
        {LR"(\Device\HarddiskDmVolumes\Grp\Volume1\a)", longName + LR"(\a)"},
        {LR"(\Device\Harddisk0)", L"80010109"},
        {LR"(\Device\HarddiskDmVolumes\Grp)", L"80010109"},
        {LR"(\Device\)" + std::wstring(252, L'x'), L"80010109"},
        {LR"(\Device\)" + std::wstring(251, L'x'), L"80010102"},
        {LR"(\Device\Remote\a)", L"80010102"},
        {LR"(\Device\Mupx\a)", L"80010102"},
        {LR"(\Device\Endless\a)", L"80000044"},
    };
    for (const auto& [kernelName, expected] : cases)
        EXPECT_EQ(ToUser(kernelName), expected) << kernelName;
    EXPECT_EQ(kernelNames.driveListQueries, 1u);
    EXPECT_TRUE(host.tracer.Has(300, R"(can't resolve path '\Device\Mupx\a')"));
}

TEST_F(FileNameMapperTest, ACallerMayNameTheDevicePartButOnlyInsideTheName) {
    const auto internal = oxa::query_interface_cast<IFileNameMapperInternal>(mapper);
    kernelNames.SetDosName(LR"(\Device\Vault\7)", L"V:");
    const std::wstring text = LR"(\Device\Vault\7\a)";
    const NameRange name(text);
    oxa::types::wstring_t userName;

    NameRange device(name.begin(), name.end() - 2);
    EXPECT_OK(internal->KernelFileName2UserFileName(name, device, userName));
    EXPECT_STREQ(userName.c_str(), LR"(V:\a)");

    for (NameRange outside : {NameRange(name.begin(), name.end() + 1), NameRange(name.begin() + 1, name.end())})
        EXPECT_CODE(internal->KernelFileName2UserFileName(name, outside, userName), 0x80000046);
    EXPECT_CODE(mapper->KernelFileName2UserFileName(nullptr, userName), 0x80000046);
    EXPECT_CODE(mapper->UserFileName2KernelFileName(nullptr, userName), 0x80000046);
}

TEST_F(FileNameMapperTest, UserNamesConvertAndComeBack) {
    const TempFolder folder;
    const std::wstring longPath = folder.Write(std::wstring(260 - folder.Path().size(), L'n'));
    oxa::types::wstring_t name;

    for (const std::wstring& path : {folder.Write(L"a.txt"), folder.Path(), longPath, std::wstring(LR"(C:\)")}) {
        EXPECT_OK(mapper->UserFileName2KernelFileName(path.c_str(), name));
        EXPECT_EQ(name.c_str(), sim::KernelNameOf(path));
        EXPECT_EQ(ToUser(name.c_str()), path);
    }

    EXPECT_OK(mapper->UserFileName2KernelFileName(L"C:", name));
    EXPECT_TRUE(host.tracer.Has(600, R"(Unsupported user path: C: converted to: C:\)"));

    for (const size_t length : {260, 261}) {
        const std::string missing = R"(C:\none\)" + std::string(length - 8, 'n');
        EXPECT_CODE(mapper->UserFileName2KernelFileName(std::wstring(missing.begin(), missing.end()).c_str(), name),
                    0x80010103);
        EXPECT_TRUE(
            host.tracer.Has(300, (length == 260 ? "userFullFilePath = " : R"(userFullFilePath = \\?\)") + missing));
    }
}

TEST_F(FileNameMapperTest, ADeviceIsAskedForOnceUntilAMountShowsItsNewLetter) {
    const auto filter = applications.Filters().at(0);
    EXPECT_EQ(filter.timeout, 3000u);
    EXPECT_EQ(filter.processingType, 1u);

    ToUser(LR"(\Device\HarddiskVolume710\a)");
    kernelNames.AddDrive(L'O', LR"(\Device\HarddiskVolume710)");
    EXPECT_EQ(ToUser(LR"(\Device\HarddiskVolume710\b)"), LR"(\\?\GLOBALROOT\Device\HarddiskVolume710\b)");

    EXPECT_EQ(Mount().Flags(), std::vector<uint32_t>{0x2});
    EXPECT_EQ(ToUser(LR"(\Device\HarddiskVolume710\b)"), LR"(O:\b)");
    EXPECT_EQ(kernelNames.dosNameQueries, 1u);
    EXPECT_EQ(kernelNames.driveListQueries, 2u);

    mapper.reset();
    EXPECT_TRUE(applications.Filters().empty());
    EXPECT_TRUE(applications.Registered().empty());
}

TEST_F(FileNameMapperTest, AnAnswerFromBeforeAMountDoesNotOutliveIt) {
    kernelNames.HoldDosNames();
    std::wstring before;
    std::thread asking([&] { before = ToUser(LR"(\Device\HarddiskVolume710\a)"); });
    ASSERT_TRUE(WaitUntil([&] { return kernelNames.HeldDosNames() == 1; }));

    kernelNames.AddDrive(L'O', LR"(\Device\HarddiskVolume710)");
    EXPECT_EQ(Mount().Flags(), std::vector<uint32_t>{0x2});
    kernelNames.ReleaseDosNames();
    asking.join();

    EXPECT_EQ(before, LR"(\\?\GLOBALROOT\Device\HarddiskVolume710\a)");
    EXPECT_EQ(ToUser(LR"(\Device\HarddiskVolume710\b)"), LR"(O:\b)");
}

TEST_F(FileNameMapperTest, AReadingOfTheDrivesThatRanOutOfMemoryIsDoneAgain) {
    host.tracer.SetLevel(0);
    const auto attempt = [&] {
        const std::wstring first = ToUser(LR"(\Device\HarddiskVolume71\a)");
        heap.failure.Disarm();
        EXPECT_TRUE(first == LR"(K:\a)" || heap.failure.HasStruck()) << first;
        EXPECT_EQ(ToUser(LR"(\Device\HarddiskVolume71\b)"), LR"(K:\b)");
        // For the next turn, which reads the drives again.
        EXPECT_EQ(Mount().Flags(), std::vector<uint32_t>{0x2});
    };
    EXPECT_GT(FailEachInTurn(heap.failure, attempt), 0u);
}

TEST_F(FileNameMapperTest, AMountAfterAFailedFilterRemovalIsHarmless) {
    NewClient(); // keeps the dispatcher running
    const auto filter = applications.Filters().at(0);
    driver.Fail(0x3f4, E_FAIL);
    mapper.reset();

    EXPECT_FALSE(events.Ask(sim::Event(3, 13, 1).For({filter.appId, filter.id})).Denies());
    EXPECT_FALSE(host.tracer.Has(600, "clear cache"));
}

TEST_F(FileNameMapperTest, AMapperWithoutItsMountFilterIsNeverHandedOut) {
    for (const uint32_t command : {0x3ec, 0x3f3}) {
        driver.Fail(command, E_ACCESSDENIED, 1);
        oxa::objptr_t<IFileNameMapper> another;
        EXPECT_CODE(host.Create(class_id::FileNameMapper, another), 0x80000045);
        EXPECT_EQ(applications.Registered().size(), 1u);
    }
    EXPECT_TRUE(host.tracer.Has(300, "FinalConstruct returns error"));
}

} // namespace
