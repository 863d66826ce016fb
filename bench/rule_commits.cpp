// Commits and reloads rule sets of two sizes. Ten times the rules should cost at most 13 times the time.

#include "sim/driver/driver.h"
#include "sim/host/fixed_name_mapper.h"
#include "sim/host/host.h"
#include "sim/windows/registry.h"

#include <zorv/class_ids.h>
#include <zorv/load_rules.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace {

using namespace zorv;
using oxa::CheckResult;
using Milliseconds = std::chrono::duration<double, std::milli>;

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

/// The best of several runs. Each fills its set anew, because a commit may leave the rules sorted.
template <class Set, class Hashes, class Load>
Milliseconds CommitAndReload(uint32_t count, Load load) {
    Milliseconds best = Milliseconds::max();
    for (int run = 0; run < Runs; ++run) {
        oxa::objptr_t<Set> set;
        oxa::objptr_t<Set> reloaded;
        CheckResult(load(set.put()));
        Fill<Hashes>(*set, count);

        const auto start = std::chrono::steady_clock::now();
        CheckResult(set->CommitChanges());
        CheckResult(load(reloaded.put()));
        best = std::min<Milliseconds>(best, std::chrono::steady_clock::now() - start);
    }
    return best;
}

template <class Set, class Hashes, class Load>
void Measure(const char* name, Load load) {
    const Milliseconds few = CommitAndReload<Set, Hashes>(FewRules, load);
    const Milliseconds many = CommitAndReload<Set, Hashes>(ManyRules, load);
    std::printf("%-20s %6u rules %7.1f ms   %6u rules %7.1f ms   %4.1f times\n", name, FewRules, few.count(), ManyRules,
                many.count(), many / few);
}

void MeasureImageLoadDatabase(sim::Host& host) {
    using namespace image_load_filter;

    sim::ScopedKey key(R"(System\CurrentControlSet\Services\zorv\Parameters)");
    key.Create();
    const auto manager = host.Create<IDatabaseManager>(class_id::ImageLoadDatabaseManager);
    Measure<IFilterSet, IHashFilterSet>("image-load database", [&](auto set) { return manager->CreateDatabase(set); });
}

void MeasureEarlyLaunchStore(sim::Host& host) {
    using namespace driver_load_filter;

    const sim::SystemRoot systemRoot;
    sim::FixedNameMapper mapper(L"");
    host.environment.Set(L"SystemRoot", systemRoot.Path());
    host.locator.Publish(IFileNameMapper::Id, mapper);
    const auto manager = host.Create<IFilterManager>(class_id::DriverLoadFilterManager);
    Measure<IFilterSet, IHashFilterSet>("early-launch store",
                                        [&](auto set) { return manager->GetActiveFilterSet(set); });
    host.locator.Withdraw(IFileNameMapper::Id);
}

} // namespace

int main() {
    constexpr uint32_t ReloadDatabase = 0x6c4;

    const sim::Library library;
    sim::Driver driver(library.Module());
    driver.Answer(ReloadDatabase);
    sim::Host host(library);
    host.allocator.UsePlainHeap();

    MeasureImageLoadDatabase(host);
    MeasureEarlyLaunchStore(host);
}
