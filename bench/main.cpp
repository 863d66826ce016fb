// bench [NAME]: runs the measurements, or those whose name contains NAME, and prints one table.

#include "bench.h"

#include "sim/windows/heap_watch.h"

#include <fltuser.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace bench {
namespace {

// The widths here and in PrintHeading have to match those in PrintFigure and Row, or the columns
// no longer line up.
constexpr const char* Labels = "%-20s %-60s";

// Gives 0 decimals for 1234.5 and for whole figures such as 3, one for 42.7 and three for 0.973.
int DecimalsOf(double figure) {
    return figure >= 100 || figure == std::floor(figure) ? 0 : figure >= 10 ? 1 : 3;
}

void PrintHeading() {
    std::printf(Labels, "", "");
    // 20 spans the figure and its unit (9 + 1 + 10), and 24 the two cost columns (11 + 1 + 12).
    std::printf(" %20s %24s\n", "", "for each operation:");
    std::printf(Labels, "measurement", "");
    std::printf(" %9s %-10s %11s %12s\n", "figure", "", "allocations", "requests");
}

// A local static, because the Measurement objects of other files register during static
// initialisation, in no fixed order, and the map must exist for the first of them. Being a map, it
// runs them sorted by name.
auto& Measurements() {
    static std::map<std::string, void (*)(Bench&)> measurements;
    return measurements;
}

} // namespace

Measurement::Measurement(const char* name, void (*run)(Bench&)) {
    // A second measurement of the same name would replace the first.
    Measurements()[name] = run;
}

Bench::Bench(const char* measurement) : m_measurement(measurement) {
    driver.StopRecording();
    host.tracer.SetLevel(300);
    host.allocator.UsePlainHeap();
}

void Bench::Row(std::string_view what, double figure, const char* unit, const std::optional<Cost>& cost) const {
    PrintFigure(what, figure, unit);
    if (cost)
        std::printf(" %11.6g %12.6g", cost->allocations, cost->requests);
    std::printf("\n");
    // Shows the row at once, and keeps it if a later step ends the program.
    std::fflush(stdout);
}

void Bench::Check(std::string_view what, double figure, const char* unit, const Goal& goal) const {
    PrintFigure(what, figure, unit);
    std::printf(" (%s %g: %s)\n", goal.relation, goal.limit, goal.isMet(figure, goal.limit) ? "met" : "MISSED");
    std::fflush(stdout);
}

void Bench::PrintFigure(std::string_view what, double figure, const char* unit) const {
    // A string_view need not end in a null, which %s relies on, hence the copy.
    std::printf(Labels, m_measurement, std::string(what).c_str());
    std::printf(" %9.*f %-10s", DecimalsOf(figure), figure, unit);
}

// Counts whatever the DLL does while `work` runs, on any of its threads, so nothing unrelated
// should be going on. `operations` must not be zero. 1500 requests in 1500 events come out as 1.
Cost Bench::CostOf(uint32_t operations, const std::function<void()>& work) {
    m_requests = 0;
    const auto countRequests = SIM_REPLACE(library.Module(), FilterSendMessage, [this](auto original, auto... args) {
        ++m_requests;
        return original(args...);
    });
    const sim::HeapWatch heap(library.Module());
    // The host's allocator counts on from earlier work, so its count is taken just before and
    // subtracted.
    const uint32_t before = host.allocator.Allocations();
    work();
    const double allocations = heap.Allocations() + host.allocator.Allocations() - before;
    return {allocations / operations, double(m_requests) / operations};
}

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RepeatFor(double seconds, const std::function<void()>& round) {
    constexpr uint32_t LeastRounds = 3;

    // With 1 second and rounds of 0.3, the fourth still starts, as 0.1 is left. With rounds of 5
    // seconds it stops after three.
    for (uint32_t rounds = 0; rounds < LeastRounds || seconds > 0; ++rounds)
        seconds -= Seconds(round);
}

double Quantile(std::vector<double> figures, double share) {
    std::ranges::sort(figures);
    // Between two figures it takes their midpoint, whatever the fraction. Four figures at 0.25
    // give position 0.75, so the mean of the first two; five at 0.5 give the third itself. The
    // list must not be empty.
    const double position = (figures.size() - 1) * share;
    return std::midpoint(figures.at(std::floor(position)), figures.at(std::ceil(position)));
}

double BestSeconds(uint32_t operations, const std::function<void()>& work) {
    double best = INFINITY;
    RepeatFor(1, [&] { best = std::min(best, Seconds(work)); });
    return best / operations;
}

} // namespace bench

int main(int argc, char** argv) {
    bench::PrintHeading();
    try {
        for (const auto& [name, run] : bench::Measurements()) {
            // The name may match anywhere: "blocking" also picks "non-blocking events". Each
            // measurement gets its own Bench, so no counters or settings carry over. An exception
            // ends the whole run, while a missed goal shows only in the table.
            if (argc < 2 || name.find(argv[1]) != name.npos) {
                bench::Bench bench(name.c_str());
                run(bench);
            }
        }
        return EXIT_SUCCESS;
    } catch (const std::exception& error) {
        std::printf("the measurement has failed: %s\n", error.what());
        return EXIT_FAILURE;
    }
}
