// bench [NAME]: runs the measurements, or those whose name contains NAME, and prints one table.

#include "bench.h"

#include "sim/windows/heap_watch.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace bench {
namespace {

auto& Measurements() {
    static std::map<std::string, void (*)(Bench&)> measurements;
    return measurements;
}

} // namespace

Measurement::Measurement(const char* name, void (*run)(Bench&)) {
    Measurements()[name] = run;
}

Bench::Bench(const char* measurement) : m_measurement(measurement) {
    driver.StopRecording();
    host.tracer.SetLevel(300);
    host.allocator.UsePlainHeap();
}

void Bench::Row(std::string_view what, double figure, const char* unit, const std::optional<Goal>& goal) const {
    const int decimals = figure >= 100 || figure == std::floor(figure) ? 0 : 3;
    std::printf("%-20s %-44s %10.*f %s", m_measurement, std::string(what).c_str(), decimals, figure, unit);
    if (goal)
        std::printf("  (%s %g: %s)", goal->relation, goal->limit, goal->isMet(figure, goal->limit) ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

uint32_t Bench::Allocations(const std::function<void()>& work) {
    const sim::HeapWatch heap(library.Module());
    const uint32_t before = host.allocator.Allocations();
    work();
    return heap.Allocations() + host.allocator.Allocations() - before;
}

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> figures) {
    std::ranges::sort(figures);
    return figures.at(figures.size() / 2);
}

} // namespace bench

int main(int argc, char** argv) {
    try {
        for (const auto& [name, run] : bench::Measurements()) {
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
