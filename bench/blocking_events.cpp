// Blocking events through the DLL, against the least that any client must do: sixteen threads that only read and
// answer. Both use the same port and the same kind of host thread, in turns, so that what else the machine does falls
// on both alike: threads that the host keeps from task to task, and fresh ones that end with their task.

#include "bench.h"
#include "client.h"

#include "driver_client/context.h"
#include "sim/driver/applications.h"
#include "sim/driver/clients.h"
#include "sim/driver/logger.h"

#include <oxa/system/waitable.h>

#include <fltuser.h>

namespace {

constexpr uint32_t ThreadCount = 16;
// Twice ThreadCount, so that there can be two events for each bare thread. Run posts this many at
// the start, so no round may be shorter.
constexpr uint32_t InFlight = 32;
constexpr uint32_t WarmUpEvents = 200;
constexpr uint32_t EventsInARound = 1500;
constexpr double SecondsInAll = 60;

/// The driver's side: each verdict brings the next event.
class Load {
public:
    // Encodes the message once, since the same bytes serve for every event. The handler of 0x415
    // captures this object, so a Load must outlive the verdicts it waits for.
    Load(sim::Driver& driver, uint32_t appId, uint32_t filterId)
        : m_port(*driver.Use<sim::Clients>().ApplicationPort()),
          m_message(bench::FileEvent(bench::OpenFile).For({appId, filterId}).Encode(1)) {
        driver.On(0x415, [this](sim::Exchange& exchange) {
            // Byte 36 is word 9 of the request, where the bare loop's answer has its 0x2.
            if (exchange.U32(36) != 0x2)
                sim::Misuse("an event was not allowed");
            // The count goes below zero, which is why it is signed. Run(1500) sets it to 1468: the
            // first 1468 verdicts post one event each, the last 32 post nothing and leave it at
            // -32.
            if (m_unposted-- > 0)
                m_port.Post(m_message);
            // Counted last: once Await returns, every handler has done its decrement and its post,
            // so the next Run can set m_unposted anew without a late verdict changing it.
            m_verdicts.Count();
            return S_OK;
        });
    }

    // Needs a count of at least InFlight. With 10, 32 events would still be posted while only 10
    // verdicts are expected. Both counters are set before the first post, because verdicts can
    // arrive while the loop is still posting.
    void Run(uint32_t count) {
        m_unposted = count - InFlight;
        m_verdicts.Expect(count);
        for (uint32_t i = 0; i < InFlight; ++i)
            m_port.Post(m_message);
        m_verdicts.Await();
    }

    // The 200 events of the warm-up are left out of the time, so that starting threads and first
    // allocations do not lower the rate.
    double EventsASecond() {
        Run(WarmUpEvents);
        return EventsInARound / bench::Seconds([&] { Run(EventsInARound); });
    }

    /// A message with mark 0, at which one bare thread ends.
    void PostEnd() { m_port.Post(sim::Words({0})); }

private:
    sim::Port& m_port;
    const sim::Bytes m_message;
    std::atomic<int32_t> m_unposted = 0;
    bench::Verdicts m_verdicts;
};

/// What the DLL calls for `name`. No thread of the DLL may be running.
template <class Function>
Function* ImportOf(HMODULE module, const char* name) {
    void* function = nullptr;
    // Only the address that comes back through `function` is wanted, so the probe gets no
    // replacement and ends with this call.
    const sim::ScopedImport probe(module, name, nullptr, &function);
    return reinterpret_cast<Function*>(function);
}

// Sixteen threads share one object and its Run. It is not reference counted, so its destructor has
// to see all of them end before the blocks go.
class BareLoop : public oxa::Uncounted<oxa::IRunnable> {
public:
    BareLoop(bench::Bench& bench, const QRT_CLIENT_CONTEXT& context, Load& load)
        : m_getMessage(ImportOf<decltype(FilterGetMessage)>(bench.library.Module(), "FilterGetMessage")),
          m_sendMessage(ImportOf<decltype(FilterSendMessage)>(bench.library.Module(), "FilterSendMessage")),
          m_dequeue(ImportOf<decltype(GetQueuedCompletionStatus)>(bench.library.Module(), "GetQueuedCompletionStatus")),
          m_context(context), m_load(load) {
        // Run may begin on another thread as soon as the first AcquireThread is made. That works
        // because the blocks, m_started and the function pointers are members, ready before this
        // body starts.
        oxa::CheckResult(bench.host.threadManager.CreateThreadProvider(ThreadCount, 0, m_threads.put()));
        for (uint32_t i = 0; i < ThreadCount; ++i)
            oxa::CheckResult(m_threads->AcquireThread(this));
    }

    // A thread that takes an end message reads no more, so one message for each thread ends them
    // all. Load::Run must have returned before, so that no event is left in the port.
    ~BareLoop() {
        for (uint32_t i = 0; i < ThreadCount; ++i)
            m_load.PostEnd();
        oxa::QueryInterface<oxa::IWaitable>(m_threads.get())->Wait();
    }

private:
    // The OVERLAPPED comes first, so that the pointer from the completion port is also the address
    // of its block. The header and the data have to stay adjacent, since one read fills both as a
    // single buffer.
    struct Block {
        OVERLAPPED overlapped;
        FILTER_MESSAGE_HEADER header;
        uint32_t data[270];
    };

    void OXA_CALL Run() override {
        // m_started hands out blocks 0 to 15, one to a thread. After that a thread owns whichever
        // block it dequeued: one that began with block 0 may get block 5, answer it and read into
        // it again. Each pass starts one read and takes one, so no two threads hold the same
        // block.
        for (Block* block = &m_blocks[m_started++];;) {
            block->overlapped = {};
            m_getMessage(m_context.m_Port, &block->header, sizeof block->header + sizeof block->data,
                         &block->overlapped);
            DWORD size = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* completed = nullptr;
            if (!m_dequeue(m_context.m_CompletionPort, &size, &key, &completed, INFINITE))
                sim::Misuse("a read has failed");
            block = reinterpret_cast<Block*>(completed);
            const uint32_t mark = block->data[0];
            // Returns without an answer, so an end message is never counted as a verdict.
            if (mark == 0)
                return;
            // Word 1 is the request that Load handles, word 5 returns the mark of the event, and
            // word 9 is the verdict that Load checks.
            uint32_t allow[] = {1, 0x415, 0, 0, 40, mark, 1, 0, 24, 0x2, 0, 0, 0, 0};
            m_sendMessage(m_context.m_Port, allow, sizeof allow, nullptr, 0, &size);
        }
    }

    decltype(&FilterGetMessage) const m_getMessage;
    decltype(&FilterSendMessage) const m_sendMessage;
    decltype(&GetQueuedCompletionStatus) const m_dequeue;
    const QRT_CLIENT_CONTEXT& m_context;
    Load& m_load;
    Block m_blocks[ThreadCount];
    std::atomic<uint32_t> m_started = 0;
    oxa::objptr_t<oxa::IThreadProvider> m_threads;
};

const bench::Measurement measurement("blocking events", [](bench::Bench& bench) {
    bench.driver.Use<sim::Applications>();
    bench.driver.Use<sim::Logger>();
    const bench::Client client(bench);
    // The interceptor is a temporary that ends with this statement. Only the filter's id is kept,
    // and `intercept` attaches the handler to it later.
    const uint32_t filterId = bench::SubmitOpenFileFilter(*client.CreateInterceptor(), nullptr);
    Load load(bench.driver, client.Id(), filterId);
    // Not reference counted, so it is declared before the interceptors that use it and outlives
    // them, the last one included.
    bench::AllowingHandler handler;

    // The DLL's threads run while there is an interceptor.
    const auto intercept = [&] {
        const auto interceptor = client.CreateInterceptor();
        oxa::CheckResult(interceptor->AttachHandlerToFilter(filterId, &handler));
        return interceptor;
    };

    struct Figures {
        const char* threads;
        bool fresh;
        std::vector<double> library = {}, bare = {}, ratios = {};
    };
    Figures kinds[] = {{"kept", false}, {"fresh", true}};
    // One round measures both sides with the same kind of thread, which has to be chosen before
    // either side starts its threads. The ratio is taken within the round: 190000 against 200000
    // events a second gives 0.95, just enough for the goal.
    const auto round = [&](Figures& figures) {
        bench.host.threadManager.UseFreshThreads(figures.fresh);
        bench.host.threadPools.UseFreshThreads(figures.fresh);
        // The scope of the `if` ends the interceptor, and with it the DLL's threads, before the
        // bare loop probes the imports and reads from the same port.
        if (const auto interceptor = intercept())
            figures.library.push_back(load.EventsASecond());
        BareLoop loop(bench, client.Context(), load);
        figures.bare.push_back(load.EventsASecond());
        figures.ratios.push_back(figures.library.back() / figures.bare.back());
    };
    bench::RepeatFor(SecondsInAll, [&] {
        for (Figures& figures : kinds)
            round(figures);
    });
    bench.host.threadManager.UseFreshThreads(false);
    bench.host.threadPools.UseFreshThreads(false);

    // Costs are counted on kept threads only, after one uncounted round that takes the first
    // allocations. That is why the rows for fresh threads show no cost.
    const auto interceptor = intercept();
    load.Run(EventsInARound);
    const bench::Cost cost = bench.CostOf(EventsInARound, [&] { load.Run(EventsInARound); });

    for (const auto& [threads, fresh, library, bare, ratios] : kinds) {
        const std::string on = std::string(" on ") + threads + " threads";
        bench.Row("through the DLL" + on, bench::Median(library), "events/s",
                  fresh ? std::nullopt : std::optional(cost));
        bench.Row("bare loop of 16" + on, bench::Median(bare), "events/s");
        bench.Check("DLL against bare loop" + on + ", median of " + std::to_string(ratios.size()) + " rounds",
                    bench::Median(ratios), "times", bench::Goal::AtLeast(0.95));
        bench.Row("  lower quartile", bench::Quantile(ratios, 0.25), "times");
        bench.Row("  upper quartile", bench::Quantile(ratios, 0.75), "times");
    }
    // The verdict itself is one request, so a goal of 1 leaves no room for others.
    bench.Check("requests", cost.requests, "an event", bench::Goal::AtMost(1));
    bench.Check("allocations after warm-up", cost.allocations, "an event", bench::Goal::AtMost(0));
});

} // namespace
