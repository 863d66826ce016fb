#pragma once

#include "utils/thread_scopes.h"

namespace zorv {

/// Marks the calling thread, for a scope, as one on which the library calls a client: a message loop, a pool's task, a
/// capture's reader, a monitor's listener, an update notice, a subscriber pass; also the interceptor back end's build,
/// teardown and release of handlers, which run a client's code.
///
/// A client there may hold what a thread that a teardown waits for is waiting for, or be waited for by the teardown
/// itself. So on a marked thread a last release never waits for a teardown, and a create during one is refused.
class [[nodiscard]] ClientThreadMark : public ThreadScopes<ClientThreadMark>::Link {
public:
    static bool IsOnCurrentThread() noexcept { return ThreadScopes<ClientThreadMark>::OfCurrentThread() != nullptr; }
};

} // namespace zorv
