#include "early_launch_test.h"

namespace {

using namespace blobs;

class EarlyLaunchReadTest : public EarlyLaunchTest {
protected:
    struct Damage {
        Bytes value;
        std::string message;
        uint32_t code = 0x8000004b;
    };

    /// The storage hands each value out in front of a guard page, so reading past it crashes.
    void ExpectRefused(const std::string& name, const std::vector<Damage>& cases) {
        for (const Damage& damage : cases) {
            SCOPED_TRACE(name + " = " + testing::PrintToString(damage.value));
            elam.Fill({{name, damage.value}});
            host.tracer.Clear();
            SetPtr set;
            EXPECT_CODE(manager->GetActiveFilterSet(set.put()), damage.code);
            EXPECT_FALSE(set);
            EXPECT_TRUE(host.tracer.Has(300, damage.message)) << host.tracer.Text();
        }
    }

    static Damage WrongChecksum(Bytes value) {
        const std::string computed = std::to_string(sim::U32At(value, 0));
        return {value.SetU32(0, 7), "Checksum mismatch. Expected checksum = " + computed + ", Actual checksum = 7",
                0x8000005a};
    }
};

TEST_F(EarlyLaunchReadTest, MalformedBlocksAreRefused) {
    const Bytes good = Block(1, Md5Element(1, 1));
    ExpectRefused("Block0", {
                                {{}, "Blob is too small. Blob size = 0, Block number = 0"},
                                {Sealed(Bytes(11)), "Blob is too small. Blob size = 15"},
                                {Bytes(good).SetU32(8, 0x10001), "Incorrect version: 1"},
                                {Bytes(good).SetU32(8, 0x20000), "Incorrect compatibility version: 2"},
                                WrongChecksum(good),
                                {Block(1, {}), "Incorrect blob"},
                                {Block(1, Words({48}).U16(1)), "Incorrect blob"},
                                {Block(1, Words({28, 1, Md5, 16, 0, 28})), "Incorrect blob"},
                                {Patched(good, 12, 0xffffffff), "Incorrect blob"},
                                {Patched(good, 16, 27), "Incorrect blob"},
                                // The next element would be this one again.
                                {Patched(Patched(good, 12, 2), 16, 0), "Incorrect blob"},
                                {Patched(Patched(good, 12, 2), 16, 0xfffffff0), "Incorrect blob"},
                                // Sizes, counts and offsets that leave the blob, or wrap back into it.
                                {Patched(good, 28, 21), "Incorrect blob"},
                                {Patched(good, 32, 2), "Incorrect blob"},
                                {Patched(good, 32, 0x40000001), "Incorrect blob"},
                                {Patched(good, 36, 33), "Incorrect blob"},
                                {Patched(good, 36, 0xfffffff8), "Incorrect blob"},
                                {Patched(good, 40, 45), "Incorrect blob"},
                                {Patched(good, 40, 0xfffffffe), "Incorrect blob"},
                                {Patched(good, 20, 0), "type: 0. Unexpected element type"},
                                {Block(1, NameElement(3, L"A", 1)), "type: 3. Unexpected element type"},
                                {Patched(good, 24, 3), "Add rule failed while parse blob"},
                                {Patched(good, 28, 0), "Add rule failed while parse blob"},
                            });
}

TEST_F(EarlyLaunchReadTest, MalformedOneTimeRulesAreRefused) {
    const Bytes good = Blob(1, 0, 0, 0, NameElement(3, L"AB", 1));
    ExpectRefused("OneTimeRules", {
                                      {Sealed(Bytes(31)), "Blob is too small. Blob size = 35"},
                                      {Patched(good, 8, 0), "Incorrect compatibility version: 0"},
                                      WrongChecksum(good),
                                      {Blob(1, 0, 0, 0, Words({20, 3, 0, 20})), "Incorrect blob"},
                                      {Patched(good, 36, 19), "Incorrect blob"},
                                      {Patched(good, 40, 4), "type: 4. Unexpected element type"},
                                      {Patched(good, 44, 10), "Incorrect blob"},
                                      {Patched(good, 48, 0xfffffffe), "Incorrect blob"},
                                      {Patched(good, 40, 2), "Add rule failed while parse blob", 0x80000046},
                                  });
}

TEST_F(EarlyLaunchReadTest, AMalformedConfigIsRefused) {
    const Bytes good = Blob(1, 0, 0, 1, Words({28, 0, 1, 16, Md5, 16, 1}));
    ExpectRefused("Config", {
                                {Bytes(35), "Have read too few bytes. , Size35"},
                                {Patched(good, 8, 0x10003), "Incorrect revision: 3"},
                                {Patched(good, 8, 0), "Incorrect compatibility version: 0"},
                                WrongChecksum(good),
                                {Blob(1, 0, 0, 1, {}), "Incorrect blob size. Blob size = 36", 0x80000040},
                                {Patched(good, 44, 2), "Blob size = 64, Hash count = 2", 0x80000040},
                                {Patched(good, 44, 0x40000001), "Incorrect blob size", 0x80000040},
                                {Blob(1, 0, 0, 1, Words({28, 0, 1, 16, Md5, 16, 1, 0})),
                                 "Incorrect blob size. Blob size = 68, Hash count = 1", 0x80000040},
                            });
}

TEST_F(EarlyLaunchReadTest, BlocksAreReadByNumberUpToTheFirstMissingWhateverConfigSays) {
    Values values = {{"Block0", Block(1, Md5Element(0, 10))},
                     {"Block1", Block(2, Words({28, 1, Md5, 16, 0, 28, 28}).Append(Md5Element(1, 11)))},
                     {"Block3", Block(1, Md5Element(3, 33))},
                     {"OldBlock2", Block(1, Md5Element(2, 22))},
                     {"Block02", Block(1, Md5Element(2, 22))}};
    elam.Fill(values);
    for (const uint32_t missing : {0x80010102, 0x8000004c}) {
        host.registry.missingValue = missing;
        const SetPtr set = ActiveSet();
        EXPECT_EQ(ValueB(set), 0u);
        EXPECT_EQ(VerdictOf(Hashes(set), Key(1)), 11u);
        EXPECT_EQ(VerdictOf(Hashes(set), Key(2)), NoRule);
        EXPECT_EQ(VerdictOf(Hashes(set), Key(3)), NoRule);
    }

    values["Config"] = Blob(0, 77, 66, 1, Words({0}));
    elam.Fill(values);
    const SetPtr set = ActiveSet();
    EXPECT_EQ(ValueA(set), 66u);
    EXPECT_EQ(ValueB(set), 77u);
    EXPECT_EQ(VerdictOf(Hashes(set), Key(0)), 10u);
    EXPECT_EQ(VerdictOf(Hashes(set), Key(1)), 11u);
    EXPECT_EQ(VerdictOf(Hashes(set), Key(3)), NoRule);
}

TEST_F(EarlyLaunchReadTest, OneTimeRulesComeFromTheEarlyLaunchKeyOrElseFromTheService) {
    // The name ends with the value: neither a terminator nor the second verdict follows.
    parameters.Fill({{"OneTimeRules", Blob(1, 77, 66, 0, Words({22, 3, 2, 20, 1}).Text(L"A"))}});
    const uint64_t before = _time64(nullptr);
    const SetPtr set = ActiveSet();
    EXPECT_EQ(VerdictOf(ServiceNames(set), L"a"), 1u);
    EXPECT_EQ(ValueA(set), 0u);
    EXPECT_GE(ValueB(set), before);

    elam.Fill({{"OneTimeRules", Blob(1, 0, 0, 0, NameElement(3, L"A", 2))}});
    EXPECT_EQ(VerdictOf(ServiceNames(ActiveSet()), L"a"), 2u);
    elam.Fill({{"OneTimeRules", {}}});
    EXPECT_EQ(VerdictOf(ServiceNames(ActiveSet()), L"a"), NoRule);
    // A store that has no copy under the early-launch key, although it has blocks there.
    for (const Values& others : {Values{}, Values{{"Block0", Block(1, Md5Element(1, 1))}}}) {
        elam.Fill(others);
        EXPECT_EQ(VerdictOf(ServiceNames(ActiveSet()), L"a"), 1u);
    }
}

TEST_F(EarlyLaunchReadTest, AStoredFileNameThatAnEarlierReleaseAcceptedDoesNotHideTheStore) {
    // A store outlives the release that wrote it, which may have taken a name that is refused now and never matches.
    const Bytes oneTime = NameElement(2, LR"(\SYSTEMROOT\..\TEMP\EVIL.SYS)", 1).Append(NameElement(3, L"DISK", 2));
    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied);
        Values values = {{"Block0", Block(1, Md5Element(1, 1))}};
        parameters.Fill({{"OneTimeRules", Blob(2, 0, 0, 0, oneTime)}});
        if (copied)
            values["OneTimeRules"] = Blob(2, 0, 0, 0, oneTime);
        elam.Fill(values);

        SetPtr set;
        ASSERT_OK(manager->GetActiveFilterSet(set.put()));
        EXPECT_EQ(VerdictOf(Hashes(set), Key(1)), 1u);
        EXPECT_EQ(VerdictOf(ServiceNames(set), L"disk"), 2u);
    }
}

TEST_F(EarlyLaunchReadTest, WhateverFailsNoPartOfTheStoreIsHandedOut) {
    elam.Fill({{"Block0", Block(1, Md5Element(1, 1))}, {"Config", Blob(0, 1, 1, 1, {})}});
    parameters.Fill({{"OneTimeRules", Blob(1, 0, 0, 0, NameElement(2, LR"(\SYSTEMROOT\A.SYS)", 1))}});

    for (sim::Countdown* countdown :
         {&host.registry.failure, &host.locator.failure, &host.allocator.failure, &heap.failure}) {
        const uint32_t failures = FailEachInTurn(*countdown, [&] {
            SetPtr set;
            const oxa::ResultCode code = manager->GetActiveFilterSet(set.put());
            EXPECT_EQ(code != 0, countdown->HasStruck());
            EXPECT_EQ(code != 0, !set);
        });
        EXPECT_GT(failures, 0u);
    }
}

} // namespace
