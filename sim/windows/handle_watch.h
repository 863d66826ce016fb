#pragma once

#include "sim/windows/import_replacement.h"

#include <setupapi.h>

#include <mutex>
#include <set>
#include <vector>

namespace sim {

/// Counts the handles of one DLL, from each call that it opens them with: kernel objects, files, registry keys, volume
/// searches, device-information sets and services. The count of the process would not do: the stand-ins keep threads
/// and pipes, and their locks make events when they are first contended. Ports are the driver's to count. One watch at
/// a time.
class HandleWatch {
public:
    explicit HandleWatch(HMODULE module);

    /// Handles that the DLL has got since the watch began and has not closed.
    size_t OpenHandles() const;

private:
    template <class Handle>
    Handle Note(std::set<Handle>& handles, Handle handle);
    template <class Handle>
    void Forget(std::set<Handle>& handles, Handle handle);

    mutable std::mutex m_lock;
    std::set<HANDLE> m_handles;
    std::set<HKEY> m_keys;
    std::set<HANDLE> m_volumeSearches;
    std::set<HDEVINFO> m_deviceSets;
    std::set<SC_HANDLE> m_services;
    std::vector<ScopedImport> m_imports;
};

} // namespace sim
