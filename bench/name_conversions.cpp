// Kernel names to user form, which every handler that asks for a file's name pays for.

#include "bench.h"

#include "sim/driver/events.h"
#include "sim/driver/logger.h"
#include "sim/windows/kernel_names.h"

#include <zorv/name_mapper.h>

namespace {

constexpr uint32_t Conversions = 2000;

// The volumes must match the set-up below, which gives 71 the letter K and 72 an empty DOS name.
// The share needs none.
constexpr std::pair<const char*, const wchar_t*> Names[] = {
    {"on a drive", L"\\Device\\HarddiskVolume71\\Users\\ann\\Documents\\report.docx"},
    {"on a device without a letter", L"\\Device\\HarddiskVolume72\\Users\\ann\\Documents\\report.docx"},
    {"on a share", L"\\Device\\Mup\\;LanmanRedirector\\;Z:00000000000003e7\\server\\ann\\report.docx"},
};

const bench::Measurement measurement("name conversions", [](bench::Bench& bench) {
    bench.driver.Use<sim::Events>();
    bench.driver.Use<sim::Logger>();
    sim::KernelNames windows(bench.library.Module());
    windows.AddDrive(L'K', L"\\Device\\HarddiskVolume71");
    windows.SetDosName(L"\\Device\\HarddiskVolume72", L"");
    const auto mapper = bench.host.Service<zorv::IFileNameMapper>();

    oxa::types::wstring_t userName;
    for (const auto& [where, kernelName] : Names) {
        const auto convert = [&] {
            for (uint32_t i = 0; i < Conversions; ++i)
                oxa::CheckResult(mapper->KernelFileName2UserFileName(kernelName, userName));
        };
        // The best time of one conversion, inverted for the row: 2 microseconds would be 500000
        // names a second. The costs come from a separate run, since counting takes time.
        const double seconds = bench::BestSeconds(Conversions, convert);
        bench.Row(where, 1 / seconds, "names/s", bench.CostOf(Conversions, convert));
    }
    // Covers all three names together. Each is converted at least 8000 times, three timed rounds
    // and a counted one of 2000, so the goal of 2 holds only if the mapper remembers what it has
    // asked.
    bench.Check("drive lists and filter-manager queries", windows.driveListQueries + windows.dosNameQueries, "in all",
                bench::Goal::AtMost(2));
});

} // namespace
