#include "sim/host/update_service.h"

namespace sim {

UpdateService::~UpdateService() {
    if (!m_observers.empty())
        Misuse("an observer of updates is still subscribed");
}

ResultCode OXA_CALL UpdateService::Subscribe(oxa::IUpdateObserver* observer) {
    ++m_subscribesBegun;
    if (failure.Strikes())
        return result::Unexpected;
    oxa::objptr_t<oxa::IUpdateObserver> checked;
    const ResultCode code = observer->QueryInterface(0xba5fafc2, checked.put_void());
    if (oxa::Succeeded(code)) {
        const std::lock_guard guard(m_lock);
        m_observers.push_back(checked);
    }
    return code;
}

ResultCode OXA_CALL UpdateService::Unsubscribe(oxa::IUpdateObserver* observer) {
    ++m_unsubscribesBegun;
    const std::lock_guard guard(m_lock);
    if (std::erase(m_observers, observer) == 0)
        Misuse("an observer was unsubscribed without being subscribed");
    return result::Ok;
}

size_t UpdateService::Observers() {
    const std::lock_guard guard(m_lock);
    return m_observers.size();
}

void UpdateService::Announce(const wchar_t* component, std::initializer_list<const wchar_t*> files) {
    oxa::UpdateInfo update;
    update.component.assign(component);
    for (const wchar_t* file : files)
        update.files.emplace_back().filename.assign(file);

    const std::lock_guard guard(m_lock);
    for (const auto& observer : m_observers) {
        if (observer->Reserved3() != 0 || observer->OnUpdate(update) != 0 || observer->Reserved5() != 0)
            Misuse("an observer refused an update");
    }
}

} // namespace sim
