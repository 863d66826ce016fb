#pragma once

#include "utils/component.h"

#include <oxa/system/critical_section.h>
#include <zorv/subscriber.h>

#include <vector>

namespace zorv {

/// Lets one producer notify any number of subscribers as if they were one.
class SubscriberList : public Component<ISubscriber, ISubscriberRegistry> {
public:
    using Component::Component;

    ResultCode OXA_CALL NotifyChanges(const ChangeRecord* records, uint32_t count) override;
    ResultCode OXA_CALL NotifyReset() override;
    ResultCode OXA_CALL NotifyOther() override;

    ResultCode OXA_CALL Add(ISubscriber* subscriber) override;
    ResultCode OXA_CALL Remove(ISubscriber* subscriber) override;

private:
    template <class Notify>
    ResultCode NotifyAll(Notify notify);
    ResultCode RefuseInsideNotification() const;

    oxa::CriticalSection m_lock;
    std::vector<ISubscriber*> m_subscribers;
};

} // namespace zorv
