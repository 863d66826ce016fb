#pragma once

#include "utils/component.h"

#include <zorv/event.h>

namespace zorv::whitelist {

/// Takes the events of the offline filters while they are being set up.
class NullEventHandler : public Component<IEventHandler089> {
public:
    using Component::Component;

    ResultCode OXA_CALL OnSyncEvent(IEvent089*, uint32_t) override { return result::Ok; }
    ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent089*, uint32_t) override { return result::Ok; }
    ResultCode OXA_CALL OnAsyncEvent(IEvent089*, uint32_t) override { return result::Ok; }
    ResultCode OXA_CALL OnPostponedAsyncEvent(IEvent089*, uint32_t) override { return result::Ok; }
    ResultCode OXA_CALL OnDataLoss() override { return result::Ok; }
};

} // namespace zorv::whitelist
