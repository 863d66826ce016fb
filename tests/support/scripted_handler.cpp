#include "support/scripted_handler.h"

#include "support/results.h"

#include <oxa/system/handle.h>
#include <oxa/util/scope_exit.h>

oxa::ResultCode OXA_CALL ScriptedHandler::OnDataLoss() {
    const oxa::ScopeExit count([&] { ++dataLossCalls; });
    if (onDataLoss)
        onDataLoss();
    return oxa::result::Ok;
}

oxa::ResultCode ScriptedHandler::Run(const Script& script, std::atomic<uint32_t>& calls, zorv::IEvent089& event,
                                     uint32_t filterId) {
    const oxa::ScopeExit count([&] { ++calls; });
    lastFilterId = filterId;
    if (script)
        script(event);
    return oxa::result::Ok;
}

void Allow(zorv::IEvent089& event) {
    EXPECT_OK(event.Reply(zorv::BasicVerdict::Allow));
}

void Deny(zorv::IEvent089& event) {
    EXPECT_OK(event.Reply(zorv::BasicVerdict::Deny));
}

std::optional<sim::Bytes> ParamOf(const zorv::IEvent085& event, uint32_t id) {
    const void* value = nullptr;
    uint32_t size = 0;
    if (oxa::Failed(event.GetParam(id, value, size)))
        return std::nullopt;
    return sim::Bytes::From(value, size);
}

bool ThreadHasToken() {
    oxa::KernelHandle token;
    return OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Put());
}
