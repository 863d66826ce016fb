#include "rule_lists.h"
#include "support/blobs.h"

#include "support/library_test.h"

#include "sim/windows/registry.h"

namespace {

using namespace blobs;
using namespace zorv;
using namespace zorv::image_load_filter;
using Values = sim::ScopedKey::Values;

Values Database(const Bytes& blob) {
    return {{"ImageControlDatabase", blob}};
}

class ImageLoadTest : public LibraryTest {
protected:
    ImageLoadTest() {
        key.Create();
        driver.Answer(0x6c4);
        driver.ClearRequests();
    }

    oxa::objptr_t<IFilterSet> Load() {
        oxa::objptr_t<IFilterSet> set;
        EXPECT_OK(manager->CreateDatabase(set.put()));
        return set;
    }

    const Values oneRule = Database(Blob(1, 77, 66, 1, Md5Element(1, 11)));
    sim::ScopedKey key{R"(System\CurrentControlSet\Services\zorv\Parameters)"};
    oxa::objptr_t<IDatabaseManager> manager = host.Create<IDatabaseManager>(class_id::ImageLoadDatabaseManager);
};

TEST_F(ImageLoadTest, ACommitStoresSortedElementsAndMakesTheDriverReload) {
    ASSERT_EQ(Sealed(Bytes::From("123456789", 9)), Words({0xcbf43926}).Raw("123456789", 9));
    key.Fill(Database(Blob(0, 0x1122334455667788, 0, 0, {})));
    const auto set = Load();
    EXPECT_OK(set->SetValueA(0xa1a2a3a4a5a6a7a8));
    EXPECT_OK(Add(Hashes(set), Key(0x8000, Sha1, 20), 1));
    EXPECT_OK(Add(Hashes(set), Key(7, Sha1, 20), 9));
    EXPECT_OK(Add(Hashes(set), Key(9), 0xfffffffe));
    EXPECT_OK(Add(Hashes(set), Key(7, Sha1, 20), 2));

    ASSERT_OK(set->CommitChanges());

    Bytes elements = Md5Element(9, 0xfffffffe).Append(Words({100, 1, Sha1, 20, 3, 28, 88}));
    elements.Append(Hash(7, 20)).Append(Hash(7, 20)).Append(Hash(0x8000, 20)).Append(Words({9, 2, 1}));
    EXPECT_EQ(key.Read(), Database(Blob(2, 0x1122334455667788, 0xa1a2a3a4a5a6a7a8, 2, elements)));
    EXPECT_EQ(driver.Requests(), Requests{Wire(0x6c4)});

    const auto loaded = Load();
    EXPECT_EQ(ValueA(loaded), 0xa1a2a3a4a5a6a7a8);
    EXPECT_EQ(ValueB(loaded), 0x1122334455667788u);
    EXPECT_EQ(VerdictOf(Hashes(loaded), Key(9)), 0xfffffffe);
    EXPECT_EQ(VerdictOf(Hashes(loaded), Key(7, Sha1, 20)), 9u);
    EXPECT_EQ(VerdictOf(Hashes(loaded), Key(0x8000, Sha1, 20)), 1u);
}

TEST_F(ImageLoadTest, OfSeveralRulesForOneHashTheOldestCounts) {
    const auto hashes = Hashes(Load());
    for (const uint32_t verdict : {1, 2, 3})
        EXPECT_OK(Add(hashes, Key(5), verdict));
    EXPECT_EQ(VerdictOf(hashes, Key(5, 3)), NoRule);

    for (const uint32_t verdict : {1, 2, 3}) {
        EXPECT_EQ(VerdictOf(hashes, Key(5)), verdict);
        EXPECT_OK(hashes->Delete(Key(5)));
    }
    EXPECT_CODE(hashes->Delete(Key(5)), 0x8000004c);
}

TEST_F(ImageLoadTest, AHashMustHaveTheLengthOfAKnownAlgorithm) {
    const auto hashes = Hashes(Load());
    const std::pair<uint32_t, size_t> known[] = {{3, 16},      {0x8003, 16}, {4, 20},     {0x8004, 20},
                                                 {0x800c, 32}, {0x800d, 48}, {0x800e, 64}};
    for (const auto& [algorithm, size] : known) {
        EXPECT_OK(Add(hashes, Key(1, algorithm, size), 1)) << algorithm;
        EXPECT_CODE(Add(hashes, Key(1, algorithm, size + 1), 1), 0x8000004b) << algorithm;
        EXPECT_EQ(VerdictOf(hashes, Key(1, algorithm, size + 1)), NoRule);
    }
    EXPECT_TRUE(host.tracer.Has(300, "Hash size does not match hash algorithm. Hash Size: 65"));
    EXPECT_CODE(Add(hashes, Key(1, 0x8005), 1), 0x8000004b);
    EXPECT_TRUE(host.tracer.Has(300, "Hash size: 16; Algorithm: 32773"));
}

TEST_F(ImageLoadTest, AnEmptySetDeletesTheValueAndStillMakesTheDriverReload) {
    key.Fill(oneRule);
    const auto set = Load();
    EXPECT_OK(set->Clear());
    EXPECT_EQ(ValueA(set), 66u);

    EXPECT_OK(set->CommitChanges());
    EXPECT_EQ(key.Read(), Values{});
    EXPECT_OK(set->CommitChanges());
    EXPECT_EQ(driver.Requests(), (Requests{Wire(0x6c4), Wire(0x6c4)}));
}

TEST_F(ImageLoadTest, WithoutADatabaseTheTimeStampDependsOnWhetherTheKeyExists) {
    for (const uint32_t missing : {0x80010102, 0x8000004c}) {
        host.registry.missingValue = missing;
        EXPECT_EQ(ValueB(Load()), 0u);
    }
    key.Fill(Database({}));
    EXPECT_EQ(ValueB(Load()), 0u);

    key.Delete();
    const uint64_t before = _time64(nullptr);
    const auto set = Load();
    EXPECT_EQ(ValueA(set), 0u);
    EXPECT_GE(ValueB(set), before);
    EXPECT_LE(ValueB(set), uint64_t(_time64(nullptr)));
}

TEST_F(ImageLoadTest, ACommitReportsTheStepThatFailed) {
    const auto set = Load();

    driver.Fail(0x6c4, E_ACCESSDENIED, 1);
    EXPECT_CODE(set->CommitChanges(), 0x80000045);
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x80070005. Failed to reload database"));

    const auto refuse = SIM_REPLACE(library.Module(), RegDeleteValueA, [](auto...) { return ERROR_ACCESS_DENIED; });
    EXPECT_CODE(set->CommitChanges(), 0x8000004b);
    EXPECT_TRUE(host.tracer.Has(300, "Failed to delete rules. HRESULT: 5"));

    key.Delete();
    EXPECT_CODE(set->CommitChanges(), 0x80010102);
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x2. Failed to open HKLM"));
    EXPECT_EQ(driver.Requests().size(), 1u);
}

TEST_F(ImageLoadTest, EveryByteOfAHashCountsInTheOrder) {
    // Hash n has 0x80 in byte n and zeros elsewhere, so the later ones are smaller.
    const auto set = Load();
    Bytes verdicts;
    for (uint32_t n = 0; n < 16; ++n) {
        zorv::HashInfo info = {Md5, oxa::types::bytes_t(16)};
        info.hash[n] = 0x80;
        EXPECT_OK(Add(Hashes(set), info, n));
        verdicts.U32(15 - n);
    }

    ASSERT_OK(set->CommitChanges());

    const Bytes stored = key.Read().value().begin()->second;
    EXPECT_EQ(Bytes(sim::ByteView(stored).last(verdicts.size())), verdicts);
}

TEST_F(ImageLoadTest, WhateverFailsInACommitTheDatabaseIsTheOldOrTheNew) {
    key.Fill(oneRule);
    const auto set = Load();
    EXPECT_OK(set->Clear());
    EXPECT_OK(Add(Hashes(set), Key(2), 22));
    const Values newRule = Database(Blob(1, 77, 66, 1, Md5Element(2, 22)));

    for (sim::Countdown* countdown : {&host.registry.failure, &host.locator.failure, &heap.failure}) {
        const uint32_t failures = FailEachInTurn(*countdown, [&] {
            key.Fill(oneRule);
            const ResultCode code = set->CommitChanges();
            const auto stored = key.Read();
            EXPECT_TRUE(stored == newRule || (code != 0 && stored == oneRule));
            // A sort does without the memory that it asks for.
            EXPECT_TRUE(code != 0 || !countdown->HasStruck() || countdown == &heap.failure);
        });
        EXPECT_GT(failures, 0u);
    }
}

TEST_F(ImageLoadTest, ADatabaseThatCouldNotBeReadIsNeverHandedOutAsEmpty) {
    key.Fill(oneRule);
    for (sim::Countdown* countdown :
         {&host.registry.failure, &host.locator.failure, &host.allocator.failure, &heap.failure}) {
        const uint32_t failures = FailEachInTurn(*countdown, [&] {
            oxa::objptr_t<IFilterSet> set;
            const ResultCode code = manager->CreateDatabase(set.put());
            EXPECT_EQ(code != 0, countdown->HasStruck());
            EXPECT_EQ(code != 0, !set);
        });
        EXPECT_GT(failures, 0u);
    }

    oxa::objptr_t<IFilterSet> set;
    host.registry.failure.Arm(2);
    EXPECT_CODE(manager->CreateDatabase(set.put()), 0x80000045);
    EXPECT_CODE(manager->CreateDatabase(nullptr), 0x80000046);
}

TEST_F(ImageLoadTest, ADamagedDatabaseGivesTheRulesInFrontOfTheDamageAndCanBeReplaced) {
    key.Fill(Database(Blob(3, 77, 66, 2, Md5Element(1, 11).Append(NameElement(2, L"A", 1)).Append(Md5Element(2, 2)))));
    const auto set = Load();
    EXPECT_TRUE(host.tracer.Has(300, "type: 2. Unexpected element type"));
    EXPECT_EQ(VerdictOf(Hashes(set), Key(1)), 11u);
    EXPECT_EQ(VerdictOf(Hashes(set), Key(2)), NoRule);
    EXPECT_EQ(ValueA(set), 0u);

    key.Fill(Database(Bytes(20)));
    EXPECT_TRUE(Load());
    EXPECT_TRUE(host.tracer.Has(300, "Blob is too small. Blob size = 20"));

    key.SetNumber("ImageControlDatabase", 1);
    EXPECT_TRUE(Load());
    EXPECT_OK(set->CommitChanges());
    EXPECT_EQ(key.Read(), Database(Blob(1, ValueB(set), 0, 1, Md5Element(1, 11))));
}

TEST_F(ImageLoadTest, TheOperationModePassesThroughAndAFailureLeavesTheOutputs) {
    const auto operations = host.Create<IOperationManager>(class_id::ImageLoadOperationManager);
    driver.Answer(0x6c2, Words({3, 4}));
    driver.Answer(0x6c3);
    uint32_t first = 0;
    uint32_t second = 0;

    EXPECT_OK(operations->SetOperationMode(1, 2));
    EXPECT_OK(operations->GetOperationMode(first, second));
    EXPECT_EQ(driver.Requests(), (Requests{Wire(0x6c3, Words({1, 2, 0})), Wire(0x6c2)}));

    driver.Fail(0x6c2, E_ACCESSDENIED);
    driver.Fail(0x6c3, E_FAIL);
    EXPECT_CODE(operations->GetOperationMode(first, second), 0x80000045);
    EXPECT_CODE(operations->SetOperationMode(1, 2), 0x8000004b);
    EXPECT_EQ(std::pair(first, second), std::pair(3u, 4u));
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x80070005. Unable to query operation mode."));
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x80004005. Unable to set operation mode."));
}

} // namespace
