// Blocking events through the DLL, against the least that any client must do: sixteen threads that only read and
// answer. Both use the same port, in turns, so that what else the machine does falls on both alike.

#include "bench.h"

#include "driver_client/context.h"
#include "sim/driver/applications.h"
#include "sim/driver/clients.h"
#include "sim/driver/logger.h"

#include <oxa/system/waitable.h>
#include <zorv/interception.h>

#include <fltuser.h>

#include <latch>
#include <thread>

namespace {

using oxa::CheckResult;

constexpr zorv::FunctionID OpenFile = {3, 0, 0};
constexpr uint32_t ThreadCount = 16;
constexpr uint32_t InFlight = 32;
constexpr uint32_t WarmUpEvents = 500;
constexpr uint32_t EventsInARound = 3000;
constexpr uint32_t Rounds = 11;

/// The driver's side: each verdict brings the next event.
class Load {
public:
    Load(sim::Driver& driver, uint32_t appId, uint32_t filterId)
        : m_port(*driver.Use<sim::Clients>().ApplicationPort()),
          m_message(sim::Event(OpenFile.hookId, OpenFile.major)
                        .Name(zorv::param_id::NormalizedName, L"\\Device\\HarddiskVolume1\\Users\\ann\\report.docx")
                        .For({appId, filterId})
                        .Encode(1)) {
        driver.On(0x415, [this](sim::Exchange& exchange) {
            if (exchange.U32(36) != 0x2)
                sim::Misuse("an event was not allowed");
            if (m_unposted-- > 0)
                m_port.Post(m_message);
            if (--m_unanswered == 0)
                SetEvent(m_done.Get());
            return S_OK;
        });
    }

    void Run(uint32_t count) {
        m_unposted = count - InFlight;
        m_unanswered = count;
        for (uint32_t i = 0; i < InFlight; ++i)
            m_port.Post(m_message);
        CheckResult(oxa::WaitInfinite(m_done.Get()));
    }

    double EventsASecond() {
        Run(WarmUpEvents);
        return EventsInARound / bench::Seconds([&] { Run(EventsInARound); });
    }

    /// A message with mark 0, at which one bare thread ends.
    void PostEnd() { m_port.Post(sim::Words({0})); }

private:
    sim::Port& m_port;
    const sim::Bytes m_message;
    const oxa::KernelHandle m_done{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<int32_t> m_unposted = 0;
    std::atomic<int32_t> m_unanswered = 0;
};

/// What the DLL calls for `name`. No thread of the DLL may be running.
template <class Function>
Function* ImportOf(HMODULE module, const char* name) {
    void* function = nullptr;
    const sim::ScopedImport probe(module, name, nullptr, &function);
    return reinterpret_cast<Function*>(function);
}

class BareLoop {
public:
    BareLoop(HMODULE module, const QRT_CLIENT_CONTEXT& context, Load& load)
        : m_getMessage(ImportOf<decltype(FilterGetMessage)>(module, "FilterGetMessage")),
          m_sendMessage(ImportOf<decltype(FilterSendMessage)>(module, "FilterSendMessage")), m_context(context),
          m_load(load) {
        for (Block& block : m_blocks)
            m_threads.emplace_back([this, &block] {
                Run(&block);
                m_finished.arrive_and_wait();
            });
    }

    ~BareLoop() {
        for (uint32_t i = 0; i < ThreadCount; ++i)
            m_load.PostEnd();
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    struct Block {
        OVERLAPPED overlapped;
        FILTER_MESSAGE_HEADER header;
        uint32_t data[270];
    };

    void Run(Block* block) const {
        for (;;) {
            block->overlapped = {};
            m_getMessage(m_context.m_Port, &block->header, sizeof block->header + sizeof block->data,
                         &block->overlapped);
            DWORD size = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* completed = nullptr;
            if (!GetQueuedCompletionStatus(m_context.m_CompletionPort, &size, &key, &completed, INFINITE))
                sim::Misuse("a read has failed");
            block = reinterpret_cast<Block*>(completed);
            const uint32_t mark = block->data[0];
            if (mark == 0)
                return;
            uint32_t allow[] = {1, 0x415, 0, 0, 40, mark, 1, 0, 24, 0x2, 0, 0, 0, 0};
            m_sendMessage(m_context.m_Port, allow, sizeof allow, nullptr, 0, &size);
        }
    }

    decltype(&FilterGetMessage) const m_getMessage;
    decltype(&FilterSendMessage) const m_sendMessage;
    const QRT_CLIENT_CONTEXT& m_context;
    Load& m_load;
    Block m_blocks[ThreadCount];
    /// No thread ends while a read that it has queued may still be pending.
    std::latch m_finished{ThreadCount};
    std::vector<std::thread> m_threads;
};

/// Looks at the file's name and allows.
struct Handler : oxa::Uncounted<zorv::IEventHandler089> {
    oxa::ResultCode OXA_CALL OnSyncEvent(zorv::IEvent089* event, uint32_t) override {
        const void* name = nullptr;
        uint32_t size = 0;
        CheckResult(event->GetParam(zorv::param_id::KernelFileName, name, size));
        return event->Reply(zorv::BasicVerdict::Allow);
    }
    oxa::ResultCode OXA_CALL OnSyncEventAfterVerdict(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnAsyncEvent(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnPostponedAsyncEvent(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnDataLoss() override { return oxa::result::Ok; }
};

uint32_t SubmitFilter(zorv::IApplication0811& application) {
    oxa::objptr_t<zorv::IInterceptor0811> interceptor;
    oxa::objptr_t<zorv::IFilter> filter;
    uint32_t filterId = 0;
    CheckResult(application.CreateInterceptor(interceptor.put()));
    CheckResult(interceptor->CreateFilter(filter.put()));
    CheckResult(filter->SetFunctionId(&OpenFile));
    CheckResult(interceptor->SubmitFilter(filter.get(), nullptr));
    CheckResult(filter->GetFilterId(&filterId));
    return filterId;
}

const bench::Measurement measurement("blocking events", [](bench::Bench& bench) {
    bench.driver.Use<sim::Applications>();
    bench.driver.Use<sim::Logger>();
    oxa::objptr_t<zorv::IApplication0811> application;
    uint32_t appId = 0;
    QRT_CLIENT_CONTEXT* context = nullptr;
    CheckResult(
        bench.host.Service<zorv::IApplicationFactory0811>()->RegisterApplication(0, 0, 0, 0, 0, application.put()));
    CheckResult(application->GetApplicationId(&appId));
    CheckResult(application->GetDriverClientContext(&context));
    const uint32_t filterId = SubmitFilter(*application);

    Load load(bench.driver, appId, filterId);
    Handler handler;
    // The DLL's threads run while there is an interceptor.
    const auto intercept = [&] {
        oxa::objptr_t<zorv::IInterceptor0811> interceptor;
        CheckResult(application->CreateInterceptor(interceptor.put()));
        CheckResult(interceptor->AttachHandlerToFilter(filterId, &handler));
        return interceptor;
    };

    std::vector<double> library, bare, ratios;
    for (uint32_t round = 0; round < Rounds; ++round) {
        if (const auto interceptor = intercept())
            library.push_back(load.EventsASecond());
        const BareLoop loop(bench.library.Module(), *context, load);
        bare.push_back(load.EventsASecond());
        ratios.push_back(library.back() / bare.back());
    }
    bench.Row("through the DLL", bench::Median(library), "events/s");
    bench.Row("bare loop of 16 threads", bench::Median(bare), "events/s");
    bench.Row("DLL against bare loop, median of the rounds", bench::Median(ratios), "times",
              bench::Goal::AtLeast(0.95));

    const auto interceptor = intercept();
    load.Run(EventsInARound);
    const uint32_t requests = bench.driver.RequestCount();
    const double allocations = bench.Allocations([&] { load.Run(EventsInARound); });
    const double sends = bench.driver.RequestCount() - requests;
    bench.Row("sends", sends / EventsInARound, "an event", bench::Goal::AtMost(1));
    bench.Row("allocations after warm-up", allocations / EventsInARound, "an event", bench::Goal::AtMost(0));
});

} // namespace
