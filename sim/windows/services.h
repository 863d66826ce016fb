#pragma once

#include "sim/countdown.h"
#include "sim/windows/import_replacement.h"

#include <winsvc.h>

#include <map>
#include <string>
#include <vector>

namespace sim {

/// Gives a module a service control manager that knows drivers, which cannot run here. One at a time.
class Services {
public:
    explicit Services(HMODULE module);

    int32_t OpenHandles() const { return m_openHandles; }

    /// The installed services by name. Change them only while the module asks for none.
    std::map<std::wstring, DWORD> states;
    /// Fails one opening or query with ERROR_ACCESS_DENIED.
    Countdown failure;

private:
    bool Refuses();
    SC_HANDLE Open(void* object);

    std::atomic<int32_t> m_openHandles = 0;
    std::vector<ScopedImport> m_imports;
};

} // namespace sim
