#pragma once

// A measurement is one file with one object:
//
//     const bench::Measurement measurement("blocking events", [](bench::Bench& bench) {
//         bench.Row("through the DLL", count / bench::Seconds(run), "events/s");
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

/// A freshly loaded DLL between a host that traces errors only and a driver that records nothing.
class Bench {
public:
    explicit Bench(const char* measurement);

    /// Prints one row of the table.
    void Row(std::string_view what, double figure, const char* unit, const std::optional<Goal>& goal = {}) const;

    /// How many blocks the DLL takes during `work`, from the host, the process heap and the C run time together.
    /// Counting slows it down, so time another run.
    uint32_t Allocations(const std::function<void()>& work);

    sim::Library library;
    sim::Driver driver{library.Module()};
    sim::Host host{library};

private:
    const char* m_measurement;
};

struct Measurement {
    Measurement(const char* name, void (*run)(Bench& bench));
};

/// How long `work` takes.
double Seconds(const std::function<void()>& work);

double Median(std::vector<double> figures);

} // namespace bench
