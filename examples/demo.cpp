// Loads the library into a simulated host, and has a simulated driver ask a `FileGuard` about some files.

#include "file_guard.h"

#include "sim/driver/files.h"
#include "sim/driver/logger.h"
#include "sim/host/host.h"
#include "sim/windows/kernel_names.h"

#include <zorv/class_ids.h>
#include <zorv/name_mapper.h>

#include <cstdio>

namespace {

struct Attempt {
    uint32_t processId;
    const wchar_t* name;
    std::string_view content;
};

constexpr Attempt Attempts[] = {
    {1204, L"\\Device\\HarddiskVolume1\\Users\\ann\\report.txt", "Sales rose in May."},
    {3388, L"\\Device\\HarddiskVolume1\\Users\\ann\\Downloads\\invoice.pdf", "MZ and then a program"},
    {1204, L"\\Device\\HarddiskVolume1\\Windows\\Fonts\\serif.ttf", "true type"},
};

} // namespace

int main() {
    const sim::Library library;
    sim::KernelNames kernelNames(library.Module());
    sim::Driver driver(library.Module());
    sim::Events& events = driver.Use<sim::Events>();
    driver.Use<sim::Logger>();
    sim::Files& files = driver.Use<sim::Files>();
    sim::Host host(library);

    const auto mapper = host.Service<zorv::IFileNameMapper>();
    const FileGuard guard(&host.locator, host.Create<zorv::IFileFactory>(zorv::class_id::FileFactory), "MZ");

    uint32_t denied = 0;
    for (const auto& [processId, name, content] : Attempts) {
        files.Put(name, {.content = sim::Bytes::From(content.data(), content.size())});
        const auto [hookId, major, minor] = FileGuard::OpenFile;
        const sim::Verdict verdict =
            events.Ask(sim::Event(hookId, major, minor).Process(processId).Name(zorv::param_id::NormalizedName, name));

        oxa::types::wstring_t path;
        oxa::CheckResult(mapper->KernelFileName2UserFileName(name, path));
        std::printf("%-7s process %u opens %ls\n", verdict.Denies() ? "denied" : "allowed", processId, path.c_str());
        denied += verdict.Denies();
    }
    return denied == 1 ? EXIT_SUCCESS : EXIT_FAILURE;
}
