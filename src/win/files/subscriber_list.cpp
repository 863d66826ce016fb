#include "files/subscriber_list.h"

namespace zorv {

// The lock is held throughout, so that a subscriber is not in use once its Remove has returned.
template <class Notify>
ResultCode SubscriberList::NotifyAll(Notify notify) {
    const oxa::CriticalSection::Guard guard(m_lock);
    for (ISubscriber* subscriber : m_subscribers)
        notify(*subscriber);
    return result::Ok;
}

ResultCode OXA_CALL SubscriberList::NotifyChanges(const ChangeRecord* records, uint32_t count) {
    return NotifyAll([&](ISubscriber& subscriber) { subscriber.NotifyChanges(records, count); });
}

ResultCode OXA_CALL SubscriberList::NotifyReset() {
    return NotifyAll([](ISubscriber& subscriber) { subscriber.NotifyReset(); });
}

ResultCode OXA_CALL SubscriberList::NotifyOther() {
    return NotifyAll([](ISubscriber& subscriber) { subscriber.NotifyOther(); });
}

ResultCode OXA_CALL SubscriberList::Add(ISubscriber* subscriber) {
    if (!subscriber)
        return result::InvalidArgument;
    return Boundary([&] {
        const oxa::CriticalSection::Guard guard(m_lock);
        if (std::ranges::find(m_subscribers, subscriber) == m_subscribers.end())
            m_subscribers.push_back(subscriber);
    });
}

ResultCode OXA_CALL SubscriberList::Remove(ISubscriber* subscriber) {
    const oxa::CriticalSection::Guard guard(m_lock);
    std::erase(m_subscribers, subscriber);
    return result::Ok;
}

} // namespace zorv
