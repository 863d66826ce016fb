// Non-blocking events through the DLL, batch after batch. The driver's side only copies a batch that is ready.

#include "bench.h"

#include "sim/driver/applications.h"
#include "sim/driver/logger.h"

#include <zorv/interception.h>

namespace {

using oxa::CheckResult;

constexpr zorv::FunctionID CloseFile = {3, 2, 0};
/// The marks of more than 506 events make a read so long that it takes one block for the batch.
constexpr uint32_t EventsInABatch = 500;
constexpr uint32_t BatchesInARound = 20;
constexpr uint32_t EventsInARound = EventsInABatch * BatchesInARound;
constexpr uint32_t Rounds = 5;

/// Looks at the file's name, and at where that lies.
struct Handler : oxa::Uncounted<zorv::IEventHandler089> {
    oxa::ResultCode OXA_CALL OnAsyncEvent(zorv::IEvent089* event, uint32_t) override {
        const void* name = nullptr;
        uint32_t size = 0;
        CheckResult(event->GetParam(zorv::param_id::KernelFileName, name, size));
        ++calls;
        copies += name < batch.data() || name >= batch.data() + batch.size();
        return oxa::result::Ok;
    }
    oxa::ResultCode OXA_CALL OnSyncEvent(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnSyncEventAfterVerdict(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnPostponedAsyncEvent(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnDataLoss() override { return oxa::result::Ok; }

    sim::ByteView batch; ///< the buffer of the latest read
    uint32_t calls = 0;
    uint32_t copies = 0;
};

const bench::Measurement measurement("non-blocking events", [](bench::Bench& bench) {
    bench.driver.Use<sim::Applications>();
    auto& logger = bench.driver.Use<sim::Logger>();
    Handler handler;
    const sim::Driver::Handler read = bench.driver.On(0x7e, [&](sim::Exchange& exchange) {
        handler.batch = exchange.room;
        return read(exchange);
    });

    oxa::objptr_t<zorv::IApplication0811> application;
    oxa::objptr_t<zorv::IInterceptor0811> interceptor;
    oxa::objptr_t<zorv::IFilter> filter;
    CheckResult(
        bench.host.Service<zorv::IApplicationFactory0811>()->RegisterApplication(0, 0, 0, 0, 0, application.put()));
    CheckResult(application->CreateInterceptor(interceptor.put()));
    CheckResult(interceptor->CreateNonBlockingFilter(filter.put()));
    CheckResult(filter->SetFunctionId(&CloseFile));
    CheckResult(interceptor->SubmitFilter(filter.get(), &handler));

    sim::Event event(CloseFile.hookId, CloseFile.major);
    event.Name(zorv::param_id::NormalizedName, L"\\Device\\HarddiskVolume1\\Users\\ann\\report.docx");
    sim::Bytes batch;
    for (uint32_t i = 0; i < EventsInABatch; ++i)
        batch.Append(
            event.EncodeLogged({sim::Applications::FirstAppId, sim::Applications::FirstFilterId}, logger.NewMark()));

    const auto round = [&] {
        handler.calls = handler.copies = 0;
        for (uint32_t i = 0; i < BatchesInARound; ++i) {
            logger.Post(batch);
            logger.AwaitDelivery();
        }
        if (handler.calls != EventsInARound)
            sim::Misuse("an event was not delivered");
    };
    round();
    std::vector<double> rates;
    while (rates.size() < Rounds)
        rates.push_back(EventsInARound / bench::Seconds(round));
    bench.Row("through the DLL, 500 in a batch", bench::Median(rates), "events/s");

    const auto requestCount = [&] { return bench.driver.RequestCount() + bench.driver.BackgroundRequestCount(); };
    const uint32_t before = requestCount();
    const double allocations = bench.Allocations(round);
    const double requests = requestCount() - before;
    bench.Row("requests", requests / BatchesInARound, "a batch", bench::Goal::AtMost(1));
    bench.Row("copies", double(handler.copies) / EventsInARound, "an event", bench::Goal::AtMost(0));
    bench.Row("allocations after warm-up", allocations / EventsInARound, "an event", bench::Goal::AtMost(0));
});

} // namespace
