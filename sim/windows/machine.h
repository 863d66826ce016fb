#pragma once

#include "sim/windows/plug_and_play.h"
#include "sim/windows/storage.h"

#include <set>

namespace sim {

/// A machine with disks, which Wine lacks, behind the Windows calls of one module. One at a time.
class Machine {
public:
    explicit Machine(HMODULE module, MachineTable rows = workstation::Table());

    /// Device-information sets, handles of disks and volumes, volume searches and registry keys.
    size_t OpenObjects() const;

    /// The row of a device that the table has.
    DeviceRow& Device(std::wstring_view instanceId);

    /// May be changed while the module makes no call.
    MachineTable table;
    /// Fails one call of SetupAPI or the configuration manager, one opening or one control code.
    Countdown failure;
    PlugAndPlay plugAndPlay;
    Storage storage;

private:
    void ReplaceVolumeSearch(HMODULE module);
    void ReplaceVolumeQueries(HMODULE module);
    void ReplaceControlKey(HMODULE module);
    BOOL NextVolume(HANDLE search, wchar_t* name, DWORD length);

    mutable std::mutex m_lock;
    std::map<HANDLE, size_t> m_searchPositions;
    uintptr_t m_lastSearch = 0;
    std::set<HKEY> m_controlKeys;
    std::vector<ScopedImport> m_imports;
};

} // namespace sim
