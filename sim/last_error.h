#pragma once

#include <oxa/util/scope_exit.h>

#include <windows.h>

namespace sim {

/// For a stand-in of a call that leaves the thread's last error alone, as the heap does when it succeeds. A contended
/// lock of the stand-in's own would change it.
inline auto KeepLastError() {
    return oxa::ScopeExit([error = GetLastError()] { SetLastError(error); });
}

} // namespace sim
