#pragma once

#include "sim/windows/import_replacement.h"

#include <mutex>
#include <set>
#include <vector>

namespace sim {

/// Counts the kernel handles of one DLL. The count of the process would not do: the stand-ins keep threads and pipes,
/// and their locks make events when they are first contended. Ports are the driver's to count. One watch at a time.
class HandleWatch {
public:
    explicit HandleWatch(HMODULE module);

    /// Handles that the DLL has got since the watch began and has not closed.
    size_t OpenHandles() const;

private:
    HANDLE Note(HANDLE handle);

    mutable std::mutex m_lock;
    std::set<HANDLE> m_handles;
    std::vector<ScopedImport> m_imports;
};

} // namespace sim
