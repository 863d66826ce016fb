#include "early_launch_test.h"

#include "support/privileges.h"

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

} // namespace
