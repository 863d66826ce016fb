#pragma once

#include "utils/component.h"
#include "whitelist/whitelist_manager_internal.h"

#include <zorv/interception.h>
#include <zorv/whitelist.h>

#include <vector>

namespace zorv::whitelist {

/// Holds a client's whitelist filters, in an application of their own. The dispatcher calls the handler directly.
class WhitelistInterceptor : public Component<IWhitelistInterceptor> {
public:
    /// Takes over from the manager's offline filters. Throws.
    static oxa::objptr_t<WhitelistInterceptor> Create(oxa::IServiceLocator* locator, IWhitelistManagerInternal& manager,
                                                      IEventHandler089& handler);

    WhitelistInterceptor(oxa::IServiceLocator* locator, IWhitelistManagerInternal& manager, IEventHandler089& handler)
        : Component(locator), m_handler(&handler), m_manager(&manager) {}
    ResultCode FinalConstruct();
    void FinalRelease();

    ResultCode OXA_CALL DisableOfflineLog(IEventEnumerator** events) override;

private:
    void SetupFilters();
    void RemoveFilters();

    oxa::objptr_t<IInterceptor0811> m_interceptor;
    oxa::objptr_t<IEventHandler089> m_handler;
    oxa::objptr_t<IWhitelistManagerInternal> m_manager;
    std::vector<uint32_t> m_filterIds;
    /// The manager's offline filters are away.
    bool m_tookOver = false;
};

} // namespace zorv::whitelist
