#pragma once

#include "utils/thread_scopes.h"

namespace zorv {

/// Marks the calling thread, for a scope, as one that the dispatcher's teardown waits for.
class [[nodiscard]] LoopThreadMark : public ThreadScopes<LoopThreadMark>::Link {
public:
    /// A marked thread must not wait for the teardown.
    static bool IsOnCurrentThread() noexcept { return ThreadScopes<LoopThreadMark>::OfCurrentThread() != nullptr; }
};

} // namespace zorv
