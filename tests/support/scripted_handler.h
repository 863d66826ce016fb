#pragma once

#include "support/wait.h"

#include "sim/bytes.h"
#include "sim/host/host_object.h"

#include <zorv/event.h>

#include <functional>
#include <optional>

/// A handler whose calls run lambdas. Set them while no event is on its way.
class ScriptedHandler : public sim::ScopedObject<zorv::IEventHandler089> {
public:
    using Script = std::function<void(zorv::IEvent089& event)>;

    explicit ScriptedHandler(Script onSyncEvent = {}) : onSync(std::move(onSyncEvent)) {}
    /// The thread that has sent a verdict lets go of the event's handlers a moment later.
    ~ScriptedHandler() {
        std::ignore = WaitUntil([this] { return References() == 0; });
    }

    oxa::ResultCode OXA_CALL OnSyncEvent(zorv::IEvent089* event, uint32_t filterId) override {
        return Run(onSync, syncCalls, *event, filterId);
    }
    oxa::ResultCode OXA_CALL OnSyncEventAfterVerdict(zorv::IEvent089* event, uint32_t filterId) override {
        return Run(afterVerdict, afterVerdictCalls, *event, filterId);
    }
    oxa::ResultCode OXA_CALL OnAsyncEvent(zorv::IEvent089* event, uint32_t filterId) override {
        return Run(onAsync, asyncCalls, *event, filterId);
    }
    oxa::ResultCode OXA_CALL OnPostponedAsyncEvent(zorv::IEvent089* event, uint32_t filterId) override {
        return Run(onPostponed, postponedCalls, *event, filterId);
    }
    oxa::ResultCode OXA_CALL OnDataLoss() override;

    Script onSync;
    Script afterVerdict;
    Script onAsync;
    Script onPostponed;
    std::function<void()> onDataLoss;

    // A call counts when it has ended, also by an exception.
    std::atomic<uint32_t> syncCalls = 0;
    std::atomic<uint32_t> afterVerdictCalls = 0;
    std::atomic<uint32_t> asyncCalls = 0;
    std::atomic<uint32_t> postponedCalls = 0;
    std::atomic<uint32_t> dataLossCalls = 0;
    std::atomic<uint32_t> lastFilterId = 0;

private:
    oxa::ResultCode Run(const Script& script, std::atomic<uint32_t>& calls, zorv::IEvent089& event, uint32_t filterId);
};

// Scripts, and what they often ask.

void Allow(zorv::IEvent089& event);
void Deny(zorv::IEvent089& event);

/// Nothing when the event has no such parameter.
std::optional<sim::Bytes> ParamOf(const zorv::IEvent085& event, uint32_t id);

/// Whether the calling thread impersonates somebody.
bool ThreadHasToken();
