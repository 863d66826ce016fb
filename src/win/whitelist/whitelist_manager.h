#pragma once

#include "interception/filter_client.h"
#include "utils/driver_component.h"
#include "whitelist/whitelist_manager_internal.h"

#include <zorv/whitelist.h>

namespace zorv::whitelist {

/// Switches the whitelisting mode, and keeps the offline filters in the driver while it is on and no client listens.
class WhitelistManager : public Component<IWhitelistManager>, public IWhitelistManagerInternal {
public:
    using Component::Component;
    ResultCode FinalConstruct();

    uint32_t OXA_CALL AddRef() override = 0;
    uint32_t OXA_CALL Release() override = 0;
    ResultCode OXA_CALL QueryInterface(oxa::InterfaceId id, void** out) override {
        return Component::QueryInterface(id, out);
    }

    ResultCode OXA_CALL CreateInterceptor(IEventHandler089* handler, IWhitelistInterceptor** interceptor) override;
    ResultCode OXA_CALL GetMode(Mode& mode) const override;
    ResultCode OXA_CALL SetMode(Mode mode) override;

    void OXA_CALL SetupOfflineWhitelistFilter() override;
    void OXA_CALL RemoveOfflineWhitelistFilter() override;
    ResultCode OXA_CALL DisableOfflineLog(IEventEnumerator** events) const override;
    void OXA_CALL OnInterceptorReleased(bool tookOver) override;

private:
    using Client = Registration<IApplication0811, IInterceptor0811>;

    /// What a switch of the mode, or an interceptor, has made of the offline filters so far. A removal or a set-up that
    /// failed may have left some, all or none of them.
    enum class OfflineFilters { Unknown, Removed, SetUp };

    void PrepareOfflineFilters(Mode mode, OfflineFilters& left);
    /// Puts back the offline filters that the driver's mode needs, from what a refused switch or an interceptor has
    /// left of them.
    void FitOfflineFilters(OfflineFilters left);
    /// Notes in `left` what a failure has left.
    void TryToFitOfflineFilters(OfflineFilters& left);

    oxa::objptr_t<IDriverConnection> m_driverConnection;
    Client m_client;
    bool m_interceptorCreated = false;
};

} // namespace zorv::whitelist
