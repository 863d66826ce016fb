#pragma once

#include "utils/component.h"

#include <zorv/event.h>

namespace zorv {

/// Presents a handler of generation 085 as a current one.
class InterceptorHandlerAdapter : public Component<IEventHandler089> {
public:
    InterceptorHandlerAdapter(oxa::IServiceLocator* locator, IEventHandler085& handler)
        : Component(locator), m_handler(&handler) {}

    ResultCode OXA_CALL OnSyncEvent(IEvent089* event, uint32_t filterId) override {
        return m_handler->OnSyncEvent(event, filterId);
    }
    ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent089* event, uint32_t filterId) override {
        return m_handler->OnSyncEventAfterVerdict(event, filterId);
    }
    ResultCode OXA_CALL OnAsyncEvent(IEvent089* event, uint32_t filterId) override {
        return m_handler->OnAsyncEvent(event, filterId);
    }
    ResultCode OXA_CALL OnPostponedAsyncEvent(IEvent089*, uint32_t) override { return result::NotImplemented; }
    ResultCode OXA_CALL OnDataLoss() override { return m_handler->OnDataLoss(); }

private:
    oxa::objptr_t<IEventHandler085> m_handler;
};

} // namespace zorv
