// Commits and reloads rule sets of two sizes. Ten times the rules should cost at most 13 times the time.

#include "bench.h"

#include "sim/host/fixed_name_mapper.h"
#include "sim/windows/registry.h"

#include <zorv/class_ids.h>
#include <zorv/load_rules.h>

#include <cmath>
#include <random>

namespace {

using namespace zorv;
using oxa::CheckResult;

constexpr uint32_t FewRules = 10'000;
constexpr uint32_t ManyRules = 100'000;
constexpr int Runs = 5;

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

/// The seconds of the best of several runs. Each fills its set anew, because a commit may leave the rules sorted.
template <class Set, class Hashes, class Load>
double CommitAndReload(uint32_t count, Load load) {
    double best = INFINITY;
    for (int run = 0; run < Runs; ++run) {
        oxa::objptr_t<Set> set;
        oxa::objptr_t<Set> reloaded;
        CheckResult(load(set.put()));
        Fill<Hashes>(*set, count);

        const double seconds = bench::Seconds([&] {
            CheckResult(set->CommitChanges());
            CheckResult(load(reloaded.put()));
        });
        best = std::min(best, seconds);
    }
    return best;
}

template <class Set, class Hashes, class Load>
void Measure(const bench::Bench& bench, const std::string& name, Load load) {
    const double few = CommitAndReload<Set, Hashes>(FewRules, load);
    const double many = CommitAndReload<Set, Hashes>(ManyRules, load);
    bench.Row(name + ", " + std::to_string(FewRules) + " rules", few * 1000, "ms");
    bench.Row(name + ", " + std::to_string(ManyRules) + " rules", many * 1000, "ms");
    bench.Row(name + ", many against few", many / few, "times", bench::Goal::AtMost(13));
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
