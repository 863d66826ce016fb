#pragma once

// The driver's whitelisting mode, and who is told of its events.

#include <oxa/rtl/types.h>
#include <zorv/event_enumerator.h>

namespace zorv::whitelist {

namespace whitelist_mode {
enum Enum : uint32_t { Off = 0, DefaultDeny = 1, DefaultAllow = 2 };
}

using Mode = oxa::enum_value_t<whitelist_mode::Enum>;

/// While it lives, the whitelisting events go to its handler: those of function {8, 4, 0} as blocking events, those of
/// the file system as non-blocking ones. It keeps its manager alive.
///
/// Its release removes the filters, and waits until no call of the handler is running. Inside a call of the handler it
/// takes the handler off them first, and then waits for none; inside any other call that the library makes into a
/// client it waits for none either, and no call of the handler starts once it has returned. While whitelisting is on it
/// puts back the manager's saved filters, also past a failed request or allocation; a driver that goes on refusing may
/// leave them short, traced, until the next `SetMode` or the next interceptor's release.
struct IWhitelistInterceptor : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x0cbdfd3f;
    /// Hands out what the driver has logged for the manager's offline filters.
    virtual ResultCode OXA_CALL DisableOfflineLog(IEventEnumerator** events) = 0;
};

/// `class_id::WhitelistManager`. While whitelisting is on and there is no interceptor, saved filters make the driver
/// log the events. They stay there after the manager is gone.
///
/// It has no lock: its calls, and the release of its interceptor, are made one at a time.
struct IWhitelistManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x0fe1d685;
    /// `result::AlreadyExists` until the earlier interceptor is released. The handler must not be null.
    virtual ResultCode OXA_CALL CreateInterceptor(IEventHandler089* handler, IWhitelistInterceptor** interceptor) = 0;
    /// Whatever the driver says, also a value that has no name. A failure writes nothing.
    virtual ResultCode OXA_CALL GetMode(Mode& mode) const = 0;
    /// A value that has no name goes to the driver, and counts as `Off` here. A failure leaves the mode as it was, and
    /// the saved filters as that mode has them unless the driver goes on refusing: then the next `SetMode`, or the next
    /// interceptor's release, mends them.
    virtual ResultCode OXA_CALL SetMode(Mode mode) = 0;
};

} // namespace zorv::whitelist
