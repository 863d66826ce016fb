#include "early_launch_test.h"

#include "support/wait.h"

#include <functional>
#include <thread>

namespace {

using namespace blobs;
using oxa::ResultCode;

/// The key deletion that the library looks up, since not every Windows has it. Fails when `deletionFailure` strikes.
sim::Countdown* deletionFailure = nullptr;

LSTATUS WINAPI DeleteKeyEx(HKEY key, const wchar_t* subkey, REGSAM access, DWORD reserved) {
    if (deletionFailure && deletionFailure->Strikes())
        return ERROR_NO_SYSTEM_RESOURCES;
    return RegDeleteKeyExW(key, subkey, access, reserved);
}

class EarlyLaunchCommitTest : public EarlyLaunchTest {
protected:
    /// The numbers of the hashes are their verdicts. They arrive in descending order.
    static void AddHashes(const SetPtr& set, uint16_t count, uint32_t algorithm = Md5, size_t size = 16) {
        const auto hashes = Hashes(set);
        for (uint16_t number = count; number-- != 0;)
            ASSERT_OK(Add(hashes, Key(number, algorithm, size), number));
    }

    auto Stored() const { return std::pair(elam.Read(), parameters.Read().value_or(Values{})); }
};

TEST_F(EarlyLaunchCommitTest, StoresBlocksTheirDigestAndTheOneTimeRules) {
    const SetPtr set = NewSet();
    EXPECT_OK(set->SetValueA(0xa1a2a3a4a5a6a7a8));
    AddHashes(set, 8193);
    EXPECT_OK(Add(ServiceNames(set), L"Disk", 3));
    EXPECT_OK(Add(FileNames(set), LR"(\device\harddiskvolume2\WINDOWS\z.sys)", 1));
    EXPECT_OK(Add(FileNames(set), LR"(\SystemRoot\a.sys)", 2));
    EXPECT_OK(Add(OneTimeHashes(set), Key(9000), 4));

    ASSERT_OK(set->CommitChanges());

    const uint64_t stamp = ValueB(set);
    Bytes full = Words({28 + 20 * 8192, 1, Md5, 16, 8192, 28, 28 + 16 * 8192});
    for (uint16_t number = 0; number < 8192; ++number)
        full.Append(Hash(number));
    for (uint16_t number = 0; number < 8192; ++number)
        full.U32(number);
    const Values stored = elam.Read().value();
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_TRUE(stored.at("Block0") == Block(1, full));
    EXPECT_EQ(stored.at("Block1"), Block(1, Md5Element(8192, 8192)));
    EXPECT_EQ(stored.at("Config"), Blob(1, stamp, 0xa1a2a3a4a5a6a7a8, 2, Words({28, 0, 1, 16, Md5, 16, 8193})));

    const Bytes oneTime = Md5Element(9000, 4)
                              .Append(NameElement(2, LR"(\SYSTEMROOT\Z.SYS)", 1))
                              .Append(NameElement(2, LR"(\SYSTEMROOT\A.SYS)", 2))
                              .Append(NameElement(3, L"DISK", 3));
    EXPECT_EQ(parameters.Read(), (Values{{"OneTimeRules", Blob(4, stamp, 0xa1a2a3a4a5a6a7a8, 1, oneTime)}}));
    EXPECT_EQ(stored.at("OneTimeRules"), parameters.Read()->at("OneTimeRules"));

    const SetPtr loaded = ActiveSet();
    EXPECT_EQ(ValueA(loaded), 0xa1a2a3a4a5a6a7a8);
    EXPECT_EQ(VerdictOf(Hashes(loaded), Key(8192)), 8192u);
    EXPECT_EQ(VerdictOf(Hashes(loaded), Key(9000)), NoRule);
    EXPECT_EQ(VerdictOf(FileNames(loaded), LR"(\systemroot\z.sys)"), 1u);

    // Every rule has been read back when the loaded set stores the same bytes.
    const auto before = Stored();
    parameters.Delete();
    EXPECT_OK(loaded->CommitChanges());
    EXPECT_TRUE(Stored() == before);
}

TEST_F(EarlyLaunchCommitTest, BlocksAreReadBackInTheOrderOfTheirNumbers) {
    // Ten full blocks of SHA-512 rules. The newer rule for the last hash opens "Block10", which the registry may list
    // before "Block2".
    constexpr uint16_t Full = 10 * 2048;
    const SetPtr set = NewSet();
    AddHashes(set, Full, Sha512, 64);
    EXPECT_OK(Add(Hashes(set), Key(Full - 1, Sha512, 64), 1));
    ASSERT_OK(set->CommitChanges());
    const Values stored = elam.Read().value();
    ASSERT_TRUE(stored.contains("Block10") && !stored.contains("Block11"));

    const SetPtr loaded = ActiveSet();
    EXPECT_EQ(VerdictOf(Hashes(loaded), Key(Full - 1, Sha512, 64)), Full - 1u);
    const auto before = Stored();
    EXPECT_OK(loaded->CommitChanges());
    EXPECT_TRUE(Stored() == before);
}

TEST_F(EarlyLaunchCommitTest, ABlockEndsWithTheRuleThatFillsItAndMayMixAlgorithms) {
    const SetPtr set = NewSet();
    AddHashes(set, 6554, Sha1, 20);
    AddHashes(set, 1);
    ASSERT_OK(set->CommitChanges());

    const Values stored = elam.Read().value();
    EXPECT_EQ(stored.at("Block0").size(), 16 + 48 + 28 + 24 * 6553u);
    EXPECT_EQ(sim::U32At(stored.at("Block0"), 12), 2u);
    EXPECT_EQ(stored.at("Block1"), Block(1, Words({52, 1, Sha1, 20, 1, 28, 48}).Append(Hash(6553, 20)).U32(6553)));
    EXPECT_EQ(stored.at("Config"), Blob(1, ValueB(set), 0, 2, Words({40, 0, 2, 16, Sha1, 20, 6554, Md5, 16, 1})));
    EXPECT_EQ(parameters.Read(), std::nullopt);
}

TEST_F(EarlyLaunchCommitTest, DoesNotChangeWhichOfSeveralRulesCounts) {
    const SetPtr set = NewSet();
    for (uint32_t verdict = 0; verdict < 300; ++verdict)
        EXPECT_OK(Add(Hashes(set), Key(verdict % 3), verdict));
    ASSERT_OK(set->CommitChanges());

    for (const SetPtr& each : {set, ActiveSet()}) {
        for (uint16_t number = 0; number < 3; ++number)
            EXPECT_EQ(VerdictOf(Hashes(each), Key(number)), number);
    }
}

TEST_F(EarlyLaunchCommitTest, ReplacesTheWholeKeyAndNeverDeletesTheServicesOneTimeRules) {
    elam.Fill({{"Block7", Block(0, {})}, {"Note", {}}});
    const SetPtr set = NewSet();
    AddHashes(set, 1);
    EXPECT_OK(Add(OneTimeHashes(set), Key(1), 1));
    EXPECT_OK(Add(FileNames(set), L"\\SystemRoot", 1));
    EXPECT_OK(Add(ServiceNames(set), L"a", 1));
    ASSERT_OK(set->CommitChanges());
    const auto oneTime = parameters.Read();
    const Values stored = elam.Read().value();
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.at("OneTimeRules"), oneTime.value().at("OneTimeRules"));

    EXPECT_OK(set->Clear());
    EXPECT_OK(set->CommitChanges());
    EXPECT_OK(set->CommitChanges());
    EXPECT_EQ(elam.Read(), (Values{{"OneTimeRules", Blob(0, ValueB(set), 0, 0, {})}}));
    EXPECT_EQ(parameters.Read(), oneTime);
}

TEST_F(EarlyLaunchCommitTest, DeletedOneTimeRulesStayDeletedWithOrWithoutRegularRules) {
    for (const uint16_t regular : {0, 1}) {
        SCOPED_TRACE(regular);
        elam.Delete();
        parameters.Delete();
        const SetPtr set = NewSet();
        AddHashes(set, regular);
        EXPECT_OK(Add(ServiceNames(set), L"a", 1));
        ASSERT_OK(set->CommitChanges());
        EXPECT_EQ(VerdictOf(ServiceNames(ActiveSet()), L"a"), 1u);

        EXPECT_OK(ServiceNames(set)->Delete(L"a"));
        ASSERT_OK(set->CommitChanges());
        for (int commit = 0; commit < 2; ++commit) {
            const SetPtr active = ActiveSet();
            EXPECT_EQ(VerdictOf(ServiceNames(active), L"a"), NoRule);
            EXPECT_EQ(VerdictOf(Hashes(active), Key(0)), regular != 0 ? 0u : NoRule);
            ASSERT_OK(active->CommitChanges());
        }
    }
}

TEST_F(EarlyLaunchCommitTest, OneTimeRulesThatOnlyTheServiceHoldsAreKeptByTheNextCommit) {
    elam.Fill({{"Block0", Block(1, Md5Element(1, 1))}, {"Config", Blob(0, 5, 6, 1, {})}});
    parameters.Fill({{"OneTimeRules", Blob(1, 5, 6, 0, NameElement(3, L"OLD", 1))}});

    const SetPtr set = ActiveSet();
    EXPECT_OK(Add(ServiceNames(set), L"new", 2));
    ASSERT_OK(set->CommitChanges());
    const Bytes both = NameElement(3, L"OLD", 1).Append(NameElement(3, L"NEW", 2));
    EXPECT_EQ(parameters.Read(), (Values{{"OneTimeRules", Blob(2, 5, 6, 0, both)}}));
}

TEST_F(EarlyLaunchCommitTest, AReadBesideACommitSeesTheOldStoreOrTheNewInEitherOrder) {
    const SetPtr oldSet = NewSet();
    const SetPtr newSet = NewSet();
    AddHashes(oldSet, 1);
    AddHashes(newSet, 2);
    EXPECT_OK(oldSet->SetValueA(1));
    EXPECT_OK(newSet->SetValueA(2));

    SetPtr read;
    const std::function<void()> commit = [&] { EXPECT_OK(newSet->CommitChanges()); };
    const std::function<void()> readStore = [&] { read = ActiveSet(); };
    struct Order {
        const char* what;
        const std::function<void()>& first;
        const std::function<void()>& second;
        /// The open of the host's storage before which the first stops.
        oxa::StorageMode mode;
        uint32_t nthOpen;
    };
    for (const Order& order :
         {Order{"commit between deletion and writing, then read", commit, readStore, oxa::StorageMode::Write, 1},
          Order{"read between \"Config\" and the blocks, then commit", readStore, commit, oxa::StorageMode::Read, 2}}) {
        SCOPED_TRACE(order.what);
        ASSERT_OK(oldSet->CommitChanges());
        read.reset();

        // The first stops until the second has finished or waits for a lock that the first holds.
        std::atomic<DWORD> firstThread = 0;
        std::atomic<bool> paused = false;
        std::atomic<bool> secondWaits = false;
        std::atomic<bool> secondDone = false;
        uint32_t opens = 0;
        host.registry.onOpen = [&](std::string_view, oxa::StorageMode mode) {
            if (GetCurrentThreadId() == firstThread && mode == order.mode && ++opens == order.nthOpen) {
                paused = true;
                EXPECT_TRUE(WaitUntil([&] { return secondWaits || secondDone; }));
            }
        };
        const std::atomic<DWORD> secondThread = GetCurrentThreadId();
        const auto watch = WatchLockWaits(secondThread, firstThread, secondWaits);

        std::thread firstParty([&] {
            firstThread = GetCurrentThreadId();
            order.first();
        });
        EXPECT_TRUE(WaitUntil([&] { return paused.load(); }));
        order.second();
        secondDone = true;
        firstParty.join();
        host.registry.onOpen = nullptr;

        ASSERT_TRUE(read);
        const bool old = ValueA(read) == 1 && VerdictOf(Hashes(read), Key(1)) == NoRule;
        const bool now = ValueA(read) == 2 && VerdictOf(Hashes(read), Key(1)) == 1;
        EXPECT_TRUE(old || now) << "value A " << ValueA(read) << ", second rule " << VerdictOf(Hashes(read), Key(1));
        EXPECT_EQ(VerdictOf(Hashes(read), Key(0)), 0u);
    }
}

TEST_F(EarlyLaunchCommitTest, ARestoreWithOneFailedRegistryCallPutsTheWholeOldStoreBack) {
    sim::Countdown libraryCalls;
    deletionFailure = &libraryCalls;
    const auto lookUp =
        SIM_REPLACE(library.Module(), GetProcAddress, [](auto original, HMODULE from, const char* name) {
            return std::string_view(name) == "RegDeleteKeyExW"
                       ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(DeleteKeyEx))
                       : original(from, name);
        });
    const auto fail = [&](auto original, auto... args) -> LSTATUS {
        return libraryCalls.Strikes() ? ERROR_NO_SYSTEM_RESOURCES : original(args...);
    };
    const sim::ScopedImport replaced[] = {
        SIM_REPLACE(library.Module(), RegOpenKeyExW, fail),  SIM_REPLACE(library.Module(), RegCreateKeyExW, fail),
        SIM_REPLACE(library.Module(), RegSetValueExW, fail), SIM_REPLACE(library.Module(), RegDeleteValueA, fail),
        SIM_REPLACE(library.Module(), RegFlushKey, fail),    SIM_REPLACE(library.Module(), RegQueryInfoKeyW, fail),
        SIM_REPLACE(library.Module(), RegEnumValueW, fail),
    };

    const SetPtr oldSet = NewSet();
    AddHashes(oldSet, 8193);
    EXPECT_OK(Add(ServiceNames(oldSet), L"old", 1));
    ASSERT_OK(oldSet->CommitChanges());
    const auto old = Stored();
    const SetPtr newSet = NewSet();
    AddHashes(newSet, 1);
    EXPECT_OK(Add(ServiceNames(newSet), L"new", 2));

    // The host fails the flush of a value that it has written: "Config" under the early-launch key, or the service's
    // copy of the one-time rules.
    for (const uint32_t failedWrite : {2, 4}) {
        SCOPED_TRACE(failedWrite);
        uint32_t writes = 0;
        host.registry.onOpen = [&](std::string_view, oxa::StorageMode mode) {
            if (mode == oxa::StorageMode::Write && ++writes == failedWrite)
                host.registry.failure.Arm(3);
        };
        const uint32_t failures = FailEachInTurn(libraryCalls, [&] {
            writes = 0;
            elam.Fill(*old.first);
            parameters.Fill(old.second);
            EXPECT_NE(newSet->CommitChanges(), 0u);
            EXPECT_TRUE(Stored() == old);
        });
        EXPECT_GT(failures, 10u);
    }
    host.registry.onOpen = nullptr;
    deletionFailure = nullptr;
}

TEST_F(EarlyLaunchCommitTest, AKeyThatCannotBeDeletedOrCopiedStaysAsItIs) {
    const Values old = {{"Block0", Block(1, Md5Element(1, 1))}};
    elam.Fill(old);
    {
        sim::ScopedKey inner(R"(ELAM\Corvane Lab\Inner)");
        inner.Create();
        EXPECT_CODE(NewSet()->CommitChanges(), 0x8000004b);
        EXPECT_TRUE(host.tracer.Has(300, "Failed to delete Parameters/SDB. HRESULT: 5"));
    }
    const auto refuse = SIM_REPLACE(library.Module(), RegEnumValueW, [](auto...) { return ERROR_ACCESS_DENIED; });
    EXPECT_CODE(NewSet()->CommitChanges(), 0x80000045);
    EXPECT_EQ(elam.Read(), old);
}

TEST_F(EarlyLaunchCommitTest, AFailedStorageCallLeavesTheOldStoreWhetherThereWasOneOrNot) {
    const SetPtr set = NewSet();
    AddHashes(set, 2049, 0x800e, 64);
    EXPECT_OK(Add(ServiceNames(set), L"new", 1));

    for (const bool hadRules : {false, true}) {
        if (hadRules) {
            elam.Fill({{"Block0", Block(1, Md5Element(1, 1))}, {"Block5", Block(0, {})}, {"Empty", {}}});
            parameters.Fill({{"OneTimeRules", Blob(1, 0, 0, 0, NameElement(3, L"OLD", 1))}, {"Other", Words({1})}});
        }
        const auto old = Stored();
        const uint32_t failures = FailEachInTurn(host.registry.failure, [&] {
            const ResultCode code = set->CommitChanges();
            EXPECT_CODE(code, host.registry.failure.HasStruck() ? 0x80000045 : 0);
            EXPECT_EQ(Stored() == old, code != 0);
        });
        // Three calls for each of five values: the blocks, "Config" and both copies of "OneTimeRules".
        EXPECT_EQ(failures, 5 * 3u);
    }
}

TEST_F(EarlyLaunchCommitTest, AFailedAllocationOrLookUpLeavesAllTheOldRulesOrAllTheNew) {
    const SetPtr oldSet = NewSet();
    const SetPtr newSet = NewSet();
    AddHashes(oldSet, 1);
    AddHashes(newSet, 2);
    AddHashes(newSet, 1, Sha1, 20);
    EXPECT_OK(Add(ServiceNames(oldSet), L"old", 1));
    EXPECT_OK(Add(ServiceNames(newSet), L"new", 2));
    EXPECT_OK(Add(OneTimeHashes(newSet), Key(1), 2));
    ASSERT_OK(newSet->CommitChanges());
    const auto newStore = Stored();
    ASSERT_OK(oldSet->CommitChanges());
    const auto oldStore = Stored();

    for (sim::Countdown* countdown : {&heap.failure, &host.allocator.failure, &host.locator.failure}) {
        const uint32_t failures = FailEachInTurn(*countdown, [&] {
            elam.Fill(*oldStore.first);
            parameters.Fill(oldStore.second);
            const ResultCode code = newSet->CommitChanges();
            EXPECT_EQ(Stored(), code == 0 ? newStore : oldStore);
            EXPECT_TRUE(code == 0 || countdown->HasStruck());
        });
        EXPECT_GT(failures, 0u);
    }
}

} // namespace
