#pragma once

#include "interception/service_id_map.h"
#include "utils/driver_component.h"

#include <oxa/util/byte_reader.h>
#include <zorv/event_enumerator.h>

#include <vector>

namespace zorv {

/// Walks a copy of an application's offline log, which it reads once.
class EventEnumerator : public Component<IEventEnumerator> {
public:
    /// Throws when the log cannot be read.
    static oxa::objptr_t<EventEnumerator> Create(oxa::IServiceLocator* locator, QRT_CLIENT_CONTEXT* context,
                                                 uint32_t appId, std::shared_ptr<IServiceIdMap> dynamicHook);

    EventEnumerator(oxa::IServiceLocator* locator, std::vector<uint8_t> log, std::shared_ptr<IServiceIdMap> dynamicHook)
        : Component(locator), m_log(std::move(log)), m_rest(m_log), m_dynamicHook(std::move(dynamicHook)) {}

    ResultCode OXA_CALL Next(IEvent085** event) override;
    ResultCode OXA_CALL Reset() override;

private:
    const std::vector<uint8_t> m_log;
    oxa::ByteView m_rest;
    const std::shared_ptr<IServiceIdMap> m_dynamicHook;
};

} // namespace zorv
