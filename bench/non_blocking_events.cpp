// Non-blocking events through the DLL, batch after batch. The driver's side only copies a batch that is ready.

#include "bench.h"
#include "client.h"

#include "sim/driver/applications.h"
#include "sim/driver/logger.h"

namespace {

using oxa::CheckResult;

constexpr zorv::FunctionID CloseFile = {3, 2, 0};
/// The marks of more than 506 events make a read so long that it takes one block for the batch.
constexpr uint32_t EventsInABatch = 500;
constexpr uint32_t BatchesInARound = 4;
constexpr uint32_t EventsInARound = EventsInABatch * BatchesInARound;

/// Looks at the file's name, and at where that lies.
struct Handler : bench::AllowingHandler {
    oxa::ResultCode OXA_CALL OnAsyncEvent(zorv::IEvent089* event, uint32_t) override {
        const void* name = nullptr;
        uint32_t size = 0;
        CheckResult(event->GetParam(zorv::param_id::KernelFileName, name, size));
        ++calls;
        copies += name < batch.data() || name >= batch.data() + batch.size();
        return oxa::result::Ok;
    }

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

    const bench::Client client(bench);
    const auto interceptor = client.CreateInterceptor();
    oxa::objptr_t<zorv::IFilter> filter;
    CheckResult(interceptor->CreateNonBlockingFilter(filter.put()));
    CheckResult(filter->SetFunctionId(&CloseFile));
    CheckResult(interceptor->SubmitFilter(filter.get(), &handler));

    const sim::Event event = bench::FileEvent(CloseFile);
    sim::Bytes batch;
    for (uint32_t i = 0; i < EventsInABatch; ++i)
        batch.Append(event.EncodeLogged({client.Id(), sim::Applications::FirstFilterId}, logger.NewMark()));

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
    bench::RepeatFor(2, [&] { rates.push_back(EventsInARound / bench::Seconds(round)); });
    const bench::Cost cost = bench.CostOf(EventsInARound, round);
    bench.Row("through the DLL, 500 in a batch", bench::Median(rates), "events/s", cost);

    // The one system call of an event, which Wine passes to another process.
    const auto revert = SIM_REPLACE(bench.library.Module(), RevertToSelf, [](auto) { return TRUE; });
    const double seconds = bench::BestSeconds(EventsInARound, round);
    bench.Row("the same without RevertToSelf", seconds * 1e6, "us/event", bench.CostOf(EventsInARound, round));

    bench.Check("requests", cost.requests * EventsInABatch, "a batch", bench::Goal::AtMost(1));
    bench.Check("copies", double(handler.copies) / EventsInARound, "an event", bench::Goal::AtMost(0));
    bench.Check("allocations after warm-up", cost.allocations, "an event", bench::Goal::AtMost(0));
});

} // namespace
