#include "early_launch_test.h"

namespace {

using namespace blobs;
using oxa::ResultCode;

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
    EXPECT_EQ(elam.Read(), Values{});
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
