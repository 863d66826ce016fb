// Commits and reloads rule sets of two sizes. Ten times the rules should cost at most 13 times the time.

#include "bench.h"

#include "sim/host/fixed_name_mapper.h"
#include "sim/windows/registry.h"

#include <zorv/class_ids.h>
#include <zorv/load_rules.h>

#include <numeric>
#include <random>

namespace {

using namespace zorv;
using oxa::CheckResult;

constexpr uint32_t FewRules = 10'000;
constexpr uint32_t ManyRules = 100'000;
constexpr double SecondsForAStore = 7;

/// Replaces the rules of `set` with SHA-256 rules in no order.
template <class Hashes, class Set>
void Fill(Set& set, uint32_t count) {
    oxa::objptr_t<Hashes> hashes;
    CheckResult(set.Clear());
    CheckResult(set.GetHashFilters(hashes.put()));

    std::mt19937 random;
    HashInfo info = {hash_algorithm::Sha256, oxa::types::bytes_t(32)};
    for (uint32_t rule = 0; rule < count; ++rule) {
        std::ranges::generate(info.hash, std::ref(random));
        CheckResult(hashes->Add(info, {}));
    }
}

/// Gives `measure` a commit and reload of `count` rules to run. The set is new, since a commit may leave it sorted.
template <class Set, class Hashes, class Load, class Measure>
auto WithCommit(uint32_t count, Load load, Measure measure) {
    oxa::objptr_t<Set> set;
    oxa::objptr_t<Set> reloaded;
    CheckResult(load(set.put()));
    Fill<Hashes>(*set, count);
    return measure([&] {
        CheckResult(set->CommitChanges());
        CheckResult(load(reloaded.put()));
    });
}

template <class Set, class Hashes, class Load>
void Measure(bench::Bench& bench, const std::string& name, Load load) {
    const auto secondsOf = [&](uint32_t count) { return WithCommit<Set, Hashes>(count, load, bench::Seconds); };

    // Each large commit lies between two small ones, so that a change in the machine's load falls on both sizes.
    std::vector<double> few = {secondsOf(FewRules)}, many, ratios;
    bench::RepeatFor(SecondsForAStore, [&] {
        const double before = few.back();
        many.push_back(secondsOf(ManyRules));
        few.push_back(secondsOf(FewRules));
        ratios.push_back(many.back() / std::midpoint(before, few.back()));
    });

    for (const auto& [count, seconds] : {std::pair(FewRules, few), std::pair(ManyRules, many)}) {
        const bench::Cost cost = WithCommit<Set, Hashes>(count, load, [&](auto work) { return bench.CostOf(1, work); });
        bench.Row(name + ", " + std::to_string(count) + " rules", bench::Median(seconds) * 1000, "ms", cost);
    }
    bench.Check("  many against few, median of " + std::to_string(ratios.size()) + " rounds", bench::Median(ratios),
                "times", bench::Goal::AtMost(13));
}

void MeasureImageLoadDatabase(bench::Bench& bench) {
    using namespace image_load_filter;

    sim::ScopedKey key(R"(System\CurrentControlSet\Services\zorv\Parameters)");
    key.Create();
    const auto manager = bench.host.Create<IDatabaseManager>(class_id::ImageLoadDatabaseManager);
    Measure<IFilterSet, IHashFilterSet>(bench, "image-load database",
                                        [&](auto set) { return manager->CreateDatabase(set); });
}

void MeasureEarlyLaunchStore(bench::Bench& bench) {
    using namespace driver_load_filter;

    const sim::SystemRoot systemRoot;
    sim::FixedNameMapper mapper(L"");
    bench.host.environment.Set(L"SystemRoot", systemRoot.Path());
    bench.host.locator.Publish(IFileNameMapper::Id, mapper);
    const auto manager = bench.host.Create<IFilterManager>(class_id::DriverLoadFilterManager);
    Measure<IFilterSet, IHashFilterSet>(bench, "early-launch store",
                                        [&](auto set) { return manager->GetActiveFilterSet(set); });
    bench.host.locator.Withdraw(IFileNameMapper::Id);
}

const bench::Measurement measurement("rule commits", [](bench::Bench& bench) {
    constexpr uint32_t ReloadDatabase = 0x6c4;

    bench.driver.Answer(ReloadDatabase);
    MeasureImageLoadDatabase(bench);
    MeasureEarlyLaunchStore(bench);
});

} // namespace
