#pragma once

#include <oxa/rtl/update_info.h>

namespace oxa {

/// Called on a thread of the host.
struct IUpdateObserver : IObject {
    static constexpr InterfaceId Id = 0xba5fafc2;
    /// A step of an update whose meaning is the host's. An observer without interest answers 0.
    virtual ResultCode OXA_CALL Reserved3() = 0;
    /// The new files are in place.
    virtual ResultCode OXA_CALL OnUpdate(const UpdateInfo& update) = 0;
    /// As `Reserved3`.
    virtual ResultCode OXA_CALL Reserved5() = 0;
};

/// A service of the host.
struct IUpdateSubscription : IObject {
    static constexpr InterfaceId Id = 0xf0b820ec;
    virtual ResultCode OXA_CALL Subscribe(IUpdateObserver* observer) = 0;
    /// Once it has returned, the observer is not in use.
    virtual ResultCode OXA_CALL Unsubscribe(IUpdateObserver* observer) = 0;
};

} // namespace oxa
