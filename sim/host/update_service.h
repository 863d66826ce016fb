#pragma once

#include "sim/countdown.h"
#include "sim/host/host_object.h"

#include <oxa/system/update_subscription.h>

#include <mutex>
#include <vector>

namespace sim {

class UpdateService : public ScopedObject<oxa::IUpdateSubscription> {
public:
    ~UpdateService();

    /// The call that `failure` picks gives `result::Unexpected`.
    ResultCode OXA_CALL Subscribe(oxa::IUpdateObserver* observer) override;
    /// Waits for an announcement that is on its way.
    ResultCode OXA_CALL Unsubscribe(oxa::IUpdateObserver* observer) override;

    /// Tells every observer, on the calling thread, that `component` has brought these files.
    void Announce(const wchar_t* component, std::initializer_list<const wchar_t*> files);

    size_t Observers();
    /// Calls of `Subscribe` so far, also those that are still waiting.
    uint32_t SubscribesBegun() const { return m_subscribesBegun; }
    /// Calls of `Unsubscribe` so far, also those that are still waiting.
    uint32_t UnsubscribesBegun() const { return m_unsubscribesBegun; }

    Countdown failure;

private:
    std::atomic<uint32_t> m_subscribesBegun = 0;
    std::atomic<uint32_t> m_unsubscribesBegun = 0;
    std::mutex m_lock;
    std::vector<oxa::objptr_t<oxa::IUpdateObserver>> m_observers;
};

} // namespace sim
