#pragma once

// What binds a filter of the driver to a handler of a client.

#include <oxa/rtl/objptr.h>
#include <zorv/event.h>

#include <compare>

namespace zorv {

/// A filter as the driver names it in events.
struct CompoundFilterId {
    auto operator<=>(const CompoundFilterId&) const = default;

    uint32_t appId = 0;
    uint32_t filterId = 0;
};

struct EventHandlerInfo {
    /// The pointer that the client gave. It is only compared: `handler` may be an adapter around it.
    const void* identity = nullptr;
    oxa::objptr_t<IEventHandler089> handler;
};

struct FilterInfo {
    CompoundFilterId id;
    const void* identity = nullptr; ///< stays when the handler is detached
    oxa::objptr_t<IEventHandler089> handler;
    bool persistent = false;
    /// The driver has deleted it with its application's persistent filters, and its record is on its way out.
    bool deleted = false;
    /// The removals from the driver under way, on any thread.
    uint32_t removals = 0;
};

/// One of a handler's four operations that take an event.
using HandlerOperation = decltype(&IEventHandler089::OnSyncEvent);

} // namespace zorv
