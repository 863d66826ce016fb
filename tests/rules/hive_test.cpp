#include "early_launch_test.h"

#include "support/privileges.h"
#include "support/wait.h"

#include <thread>

namespace {

using namespace blobs;
using zorv::class_id::DriverLoadFilterManager;

using HiveTest = EarlyLaunchTest;

// Taken before any test has loaded a hive.
const Bytes InitialPrivileges = Privileges();

TEST_F(HiveTest, OnlyTheManagerThatLoadedTheHiveUnloadsItAndThePrivilegesAreAsBefore) {
    EXPECT_TRUE(sim::SystemRoot::IsHiveLoaded());
    EXPECT_EQ(Privileges(), InitialPrivileges);

    host.Create<IFilterManager>(DriverLoadFilterManager);
    EXPECT_EQ(host.tracer.Count(700, R"(\System32\Config\elam Hive key already exist: ELAM)"), 1u);
    EXPECT_TRUE(sim::SystemRoot::IsHiveLoaded());

    manager.reset();
    EXPECT_FALSE(sim::SystemRoot::IsHiveLoaded());
    EXPECT_EQ(Privileges(), InitialPrivileges);
}

TEST_F(HiveTest, AnUnloadedHiveIsNotTakenForAnEmptyStore) {
    const auto second = host.Create<IFilterManager>(DriverLoadFilterManager);
    const SetPtr set = NewSet();
    manager.reset();

    SetPtr active;
    EXPECT_CODE(second->GetActiveFilterSet(active.put()), 0x8000006a);
    EXPECT_CODE(set->CommitChanges(), 0x8000006a);
    EXPECT_OK(Add(Hashes(set), Key(1), 1));
    EXPECT_CODE(set->CommitChanges(), 0x8000006a);
    EXPECT_FALSE(sim::SystemRoot::IsHiveLoaded());
}

TEST_F(HiveTest, AHiveThatCannotBeFoundOrLoadedFailsTheCreation) {
    manager.reset();
    std::wstring file;
    const auto refuse = SIM_REPLACE(library.Module(), RegLoadKeyW, [&](auto, HKEY, auto, const wchar_t* path) {
        file = path;
        return ERROR_SHARING_VIOLATION;
    });

    const std::pair<std::wstring, std::wstring> folders[] = {
        {L"C:\\W", L"C:\\W\\"}, {L"C:\\", L"C:\\"}, {L"C:/", L"C:/"}, {L"", L""}};
    for (const auto& [expansion, prefix] : folders) {
        host.environment.Set(L"SystemRoot", expansion);
        EXPECT_CODE(host.Create(DriverLoadFilterManager, manager), 0x80000040);
        EXPECT_EQ(file, prefix + LR"(System32\Config\elam)");
    }
    EXPECT_TRUE(host.tracer.Has(300, "Hive loading error. status = 32"));
    EXPECT_EQ(Privileges(), InitialPrivileges);

    file.clear();
    host.environment.failure.Arm(1);
    EXPECT_CODE(host.Create(DriverLoadFilterManager, manager), 0x80000040);
    EXPECT_EQ(file, L"");
}

TEST_F(HiveTest, AnUnloadWaitsForAReadOrACommitThatHasBegun) {
    const auto second = host.Create<IFilterManager>(DriverLoadFilterManager);
    const SetPtr newSet = NewSet();
    EXPECT_OK(Add(Hashes(newSet), Key(2), 2));
    const std::atomic<DWORD> mainThread = GetCurrentThreadId();
    std::atomic<DWORD> releaserThread = 0;
    std::atomic<bool> releaserWaits = false;
    const auto watch = WatchLockWaits(releaserThread, mainThread, releaserWaits);

    // The manager that loaded the hive is released on another thread once the read has opened the store, or once the
    // commit has deleted the key and opens it to write.
    for (const oxa::StorageMode mode : {oxa::StorageMode::Read, oxa::StorageMode::Write}) {
        SCOPED_TRACE(static_cast<int>(mode));
        if (!manager)
            manager = host.Create<IFilterManager>(DriverLoadFilterManager);
        ASSERT_TRUE(sim::SystemRoot::IsHiveLoaded());
        elam.Fill({{"Block0", Block(1, Md5Element(1, 1))}});
        releaserThread = 0;
        releaserWaits = false;
        std::atomic<bool> released = false;
        std::thread releaser;
        host.registry.onOpen = [&](std::string_view, oxa::StorageMode opened) {
            if (GetCurrentThreadId() != mainThread || opened != mode || releaser.joinable())
                return;
            releaser = std::thread([&] {
                releaserThread = GetCurrentThreadId();
                manager.reset();
                released = true;
            });
            EXPECT_TRUE(WaitUntil([&] { return releaserWaits || released; }));
        };

        SetPtr read;
        const auto code = static_cast<uint32_t>(mode == oxa::StorageMode::Read ? second->GetActiveFilterSet(read.put())
                                                                               : newSet->CommitChanges());
        ASSERT_TRUE(releaser.joinable());
        releaser.join();
        host.registry.onOpen = nullptr;

        if (mode == oxa::StorageMode::Read) {
            // Without the hive the store only seems empty, and a commit of that set would wipe every rule.
            EXPECT_TRUE(code == 0x8000006a || (code == 0 && VerdictOf(Hashes(read), Key(1)) == 1u)) << code;
        } else {
            // The key was deleted in the hive: the commit either ends there or was refused before it began.
            EXPECT_TRUE(code == 0 || code == 0x8000006a) << std::hex << code;
        }
        EXPECT_FALSE(sim::SystemRoot::IsHiveLoaded());
    }
}

} // namespace
