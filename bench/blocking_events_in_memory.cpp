// The blocking road with the port replaced by memory, so that what is left is the library's own time, and a handler
// that does next to nothing. Each filter of a message is another application's, so every handler is called.

#include "bench.h"
#include "client.h"

#include "sim/driver/applications.h"
#include "sim/driver/clients.h"
#include "sim/driver/logger.h"

#include <fltuser.h>

#include <chrono>
#include <cstring>
#include <deque>

namespace {

constexpr uint32_t ApplicationCount = 16;
constexpr uint32_t FiltersInTheTable[] = {ApplicationCount, 1024};
constexpr uint32_t FiltersInAMessage[] = {1, 4, ApplicationCount};
constexpr uint32_t EventsInARound = 300;
constexpr double SecondsForATable = 4;

/// One real message wakes a thread of the DLL. From then on that thread's reads are served from memory, until the round
/// is over and it goes back to the port. Verdicts end here.
class MemoryPort {
public:
    explicit MemoryPort(HMODULE module)
        : m_imports{
              SIM_REPLACE(module, FilterGetMessage,
                          [this](auto original, HANDLE port, auto header, DWORD size, OVERLAPPED* read) {
                              return Deliver(header, size, read) ? HRESULT_FROM_WIN32(ERROR_IO_PENDING)
                                                                 : original(port, header, size, read);
                          }),
              SIM_REPLACE(module, GetQueuedCompletionStatus,
                          [this](auto original, HANDLE port, DWORD* size, auto key, OVERLAPPED** read, DWORD timeout) {
                              *read = GetCurrentThreadId() == m_thread ? m_read : nullptr;
                              return *read ? TRUE : original(port, size, key, read, timeout);
                          }),
              SIM_REPLACE(module, FilterSendMessage, [this](auto original, HANDLE port, void* request, auto... args) {
                  return TakeVerdict(request) ? S_OK : original(port, request, args...);
              })} {}

    /// Returns the seconds from the first verdict to the last, which leaves the real message out.
    double Run(sim::Port& port, const sim::Event& event) {
        m_message = event.Encode(1);
        m_filterCount = event.filters.size();
        m_answered = 0;
        m_verdicts.Expect(1);
        port.Post(m_message);
        m_verdicts.Await();
        return std::chrono::duration<double>(m_last - m_first).count();
    }

private:
    using Clock = std::chrono::steady_clock;

    bool Deliver(FILTER_MESSAGE_HEADER* header, DWORD size, OVERLAPPED* read) {
        if (GetCurrentThreadId() != m_thread)
            return false;
        if (sizeof *header + m_message.size() > size)
            sim::Misuse("a message does not fit its block");
        std::memcpy(header + 1, m_message.data(), m_message.size());
        read->InternalHigh = sizeof *header + m_message.size();
        m_read = read;
        return true;
    }

    bool TakeVerdict(const void* request) {
        const auto* const words = static_cast<const uint32_t*>(request);
        if (words[1] != 0x415)
            return false;
        if (words[6] != m_filterCount || words[9 + 6 * (m_filterCount - 1)] != 0x2)
            sim::Misuse("an event was not allowed by its last filter");

        if (m_answered == 0) {
            m_thread = GetCurrentThreadId();
            m_first = Clock::now();
        }
        if (m_answered++ == EventsInARound) {
            m_last = Clock::now();
            m_thread = 0;
            m_verdicts.Count();
        }
        return true;
    }

    sim::Bytes m_message;
    uint32_t m_filterCount = 0;
    std::atomic<DWORD> m_thread = 0; ///< the one that runs the round
    OVERLAPPED* m_read = nullptr;
    uint32_t m_answered = 0;
    Clock::time_point m_first, m_last;
    bench::Verdicts m_verdicts;
    const sim::ScopedImport m_imports[3];
};

struct Application {
    explicit Application(bench::Bench& bench) : client(bench) {}

    bench::AllowingHandler handler;
    const bench::Client client;
    const oxa::objptr_t<zorv::IInterceptor0811> interceptor = client.CreateInterceptor();
};

void Measure(bench::Bench& bench, MemoryPort& memory, std::span<const sim::Event::FilterRecord> table) {
    const auto round = [&](uint32_t count) {
        sim::Event event = bench::FileEvent(bench::OpenFile);
        for (const sim::Event::FilterRecord& filter : table.last(count))
            event.For(filter);
        return memory.Run(*bench.driver.Use<sim::Clients>().ApplicationPort(), event);
    };

    // One thread does the work, so the machine's other work only adds time: the best round counts.
    std::map<uint32_t, std::vector<double>> seconds;
    bench::RepeatFor(SecondsForATable, [&] {
        for (const uint32_t count : FiltersInAMessage)
            seconds[count].push_back(round(count));
    });
    for (const uint32_t count : FiltersInAMessage) {
        bench.Row("filters: " + std::to_string(count) + " in the message, " + std::to_string(table.size()) +
                      " in the table",
                  std::ranges::min(seconds[count]) / EventsInARound * 1e6, "us/event",
                  bench.CostOf(EventsInARound + 1, [&] { round(count); }));
    }
}

const bench::Measurement measurement("blocking, in memory", [](bench::Bench& bench) {
    bench.driver.Use<sim::Applications>();
    bench.driver.Use<sim::Logger>();
    MemoryPort memory(bench.library.Module());
    std::deque<Application> applications;
    while (applications.size() < ApplicationCount)
        applications.emplace_back(bench);

    std::vector<sim::Event::FilterRecord> table;
    for (const uint32_t tableSize : FiltersInTheTable) {
        while (table.size() < tableSize) {
            auto& [handler, client, interceptor] = applications[table.size() % ApplicationCount];
            table.push_back({client.Id(), bench::SubmitOpenFileFilter(*interceptor, &handler)});
        }
        Measure(bench, memory, table);
    }
});

} // namespace
