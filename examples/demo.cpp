// Loads the library into a simulated host, and has a simulated driver ask a `FileGuard` about some files.

#include "file_guard.h"

#include "sim/driver/events.h"
#include "sim/driver/logger.h"
#include "sim/host/host.h"

#include <cstdio>

namespace {

struct Attempt {
    uint32_t processId;
    const wchar_t* name;
};

constexpr Attempt Attempts[] = {
    {1204, L"\\Device\\HarddiskVolume1\\Users\\ann\\report.docx"},
    {3388, L"\\Device\\HarddiskVolume1\\Users\\ann\\Downloads\\invoice.pdf.exe"},
    {1204, L"\\Device\\HarddiskVolume1\\Windows\\Fonts\\serif.ttf"},
};

} // namespace

int main() {
    const sim::Library library;
    sim::Driver driver(library.Module());
    sim::Events& events = driver.Use<sim::Events>();
    driver.Use<sim::Logger>();
    sim::Host host(library);

    const FileGuard guard(&host.locator, L".pdf.exe");

    uint32_t denied = 0;
    for (const auto& [processId, name] : Attempts) {
        const auto [hookId, major, minor] = FileGuard::OpenFile;
        const sim::Verdict verdict =
            events.Ask(sim::Event(hookId, major, minor).Process(processId).Name(zorv::param_id::NormalizedName, name));
        std::printf("%-7s process %u opens %ls\n", verdict.Denies() ? "denied" : "allowed", processId, name);
        denied += verdict.Denies();
    }
    return denied == 1 ? EXIT_SUCCESS : EXIT_FAILURE;
}
