#pragma once

// What the measurements of events share.

#include "bench.h"

#include "sim/driver/event.h"

#include <oxa/system/handle.h>
#include <zorv/interception.h>

namespace bench {

constexpr zorv::FunctionID OpenFile = {3, 0, 0};

/// A registered application.
class Client {
public:
    explicit Client(Bench& bench);

    uint32_t Id() const;
    QRT_CLIENT_CONTEXT& Context() const;
    oxa::objptr_t<zorv::IInterceptor0811> CreateInterceptor() const;

private:
    oxa::objptr_t<zorv::IApplication0811> m_application;
};

/// Returns the filter's id.
uint32_t SubmitOpenFileFilter(zorv::IInterceptor0811& interceptor, zorv::IEventHandler089* handler);

/// An event that names a file.
sim::Event FileEvent(const zorv::FunctionID& function);

/// Looks at the file's name of a blocking event, and allows it.
struct AllowingHandler : oxa::Uncounted<zorv::IEventHandler089> {
    oxa::ResultCode OXA_CALL OnSyncEvent(zorv::IEvent089* event, uint32_t) override;
    oxa::ResultCode OXA_CALL OnSyncEventAfterVerdict(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnAsyncEvent(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnPostponedAsyncEvent(zorv::IEvent089*, uint32_t) override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL OnDataLoss() override { return oxa::result::Ok; }
};

/// The verdicts that a round still waits for.
class Verdicts {
public:
    void Expect(uint32_t count) { m_owed = count; }
    /// From any thread.
    void Count();
    /// Ends the program when they stop coming.
    void Await() const;

private:
    const oxa::KernelHandle m_done{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<uint32_t> m_owed = 0;
};

} // namespace bench
