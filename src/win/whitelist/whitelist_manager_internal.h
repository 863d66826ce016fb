#pragma once

#include <zorv/event_enumerator.h>

namespace zorv::whitelist {

/// The manager as its interceptor sees it. It has no id, and never leaves the module: the slots without a result throw.
struct IWhitelistManagerInternal : oxa::IObject {
    virtual void OXA_CALL SetupOfflineWhitelistFilter() = 0;
    virtual void OXA_CALL RemoveOfflineWhitelistFilter() = 0;
    virtual ResultCode OXA_CALL DisableOfflineLog(IEventEnumerator** events) const = 0;
    /// Brings the offline filters back if whitelisting is on; `tookOver` when the interceptor's creation has removed
    /// them. Even when it throws, a new interceptor can be made.
    virtual void OXA_CALL OnInterceptorReleased(bool tookOver) = 0;
};

} // namespace zorv::whitelist
