#pragma once

// A measurement is one file with one object:
//
//     const bench::Measurement measurement("blocking events", [](bench::Bench& bench) {
//         bench.Row("through the DLL", count / bench::Seconds(run), "events/s", bench.CostOf(count, run));
//     });

#include "sim/driver/driver.h"
#include "sim/host/host.h"

#include <functional>

namespace bench {

/// What the figure of a row should be.
struct Goal {
    static Goal AtLeast(double limit) { return {"at least", limit, std::greater_equal<double>()}; }
    static Goal AtMost(double limit) { return {"at most", limit, std::less_equal<double>()}; }

    const char* relation;
    double limit;
    std::function<bool(double figure, double limit)> isMet;
};

/// What the DLL spends on one operation, besides time.
struct Cost {
    double allocations; ///< from the host, the process heap and the C run time together
    double requests;    ///< to the driver
};

/// A freshly loaded DLL between a host that traces errors only and a driver that records nothing.
class Bench {
public:
    explicit Bench(const char* measurement);

    // Each prints one row of the table.

    void Row(std::string_view what, double figure, const char* unit, const std::optional<Cost>& cost = {}) const;
    void Check(std::string_view what, double figure, const char* unit, const Goal& goal) const;

    /// Counting slows `work` down, so time another run.
    Cost CostOf(uint32_t operations, const std::function<void()>& work);

    sim::Library library;
    sim::Driver driver{library.Module()};
    sim::Host host{library};

private:
    void PrintFigure(std::string_view what, double figure, const char* unit) const;

    const char* m_measurement;
    std::atomic<uint32_t> m_requests = 0;
};

struct Measurement {
    Measurement(const char* name, void (*run)(Bench& bench));
};

/// How long `work` takes.
double Seconds(const std::function<void()>& work);

/// Repeats `round` for `seconds`, and at least three times. A busy machine gets fewer rounds, not a longer run.
void RepeatFor(double seconds, const std::function<void()>& round);

/// The figure below which `share` of them lie.
double Quantile(std::vector<double> figures, double share);

inline double Median(std::vector<double> figures) {
    return Quantile(std::move(figures), 0.5);
}

/// The seconds of one operation in the best round of `work`: on one thread, the machine's other work only adds time.
double BestSeconds(uint32_t operations, const std::function<void()>& work);

} // namespace bench
