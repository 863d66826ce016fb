#include "files/subscriber_list.h"

#include "utils/client_caller.h"
#include "utils/client_thread_mark.h"
#include "utils/thread_scopes.h"

namespace zorv {
namespace {

/// Marks the list whose pass runs on the calling thread; a subscriber may pass a notification on to it again.
using Passing = ThreadMark<struct PassingKind>;

} // namespace

// The lock is held throughout, so that a subscriber is not in use once its Remove has returned. A subscriber that lets
// the producer go ends the producer's calls, and so the rest of the pass: the producer is the one whose thread this is.
template <class Notify>
ResultCode SubscriberList::NotifyAll(Notify notify) {
    const ClientCaller* const producer = ClientCaller::OfCurrentThread();
    const oxa::CriticalSection::Guard guard(m_lock);
    const Passing passing(this);
    const ClientThreadMark callsClients;
    for (ISubscriber* subscriber : m_subscribers) {
        if (producer && producer->HasEnded())
            break;
        notify(*subscriber);
    }
    return result::Ok;
}

// A change of the list under a pass of the same thread would pull the subscribers out from under it.
ResultCode SubscriberList::RefuseInsideNotification() const {
    if (!Passing::IsOnCurrentThread(this))
        return result::Ok;
    return Report(result::InvalidState) << "A subscriber cannot be added or removed inside a notification";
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
    if (const ResultCode code = RefuseInsideNotification(); Failed(code))
        return code;
    return Boundary([&] {
        const oxa::CriticalSection::Guard guard(m_lock);
        if (std::ranges::find(m_subscribers, subscriber) == m_subscribers.end())
            m_subscribers.push_back(subscriber);
    });
}

ResultCode OXA_CALL SubscriberList::Remove(ISubscriber* subscriber) {
    if (const ResultCode code = RefuseInsideNotification(); Failed(code))
        return code;
    const oxa::CriticalSection::Guard guard(m_lock);
    std::erase(m_subscribers, subscriber);
    return result::Ok;
}

} // namespace zorv
