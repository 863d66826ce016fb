#pragma once

#include "sim/countdown.h"
#include "sim/windows/import_replacement.h"
#include "sim/windows/machine_table.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <mutex>

namespace sim {

/// SetupAPI and the configuration manager over a table. Using a set that is not open ends the program.
class PlugAndPlay {
public:
    /// The call that `failure` picks fails with ERROR_ACCESS_DENIED.
    PlugAndPlay(HMODULE module, const MachineTable& table, Countdown& failure);

    size_t OpenSets() const;
    uint32_t Calls() const { return m_calls; }

private:
    /// Indexes into the table.
    using Members = std::vector<size_t>;

    void ReplaceSetCalls(HMODULE module);
    void ReplaceElementCalls(HMODULE module);
    void ReplaceNodeCalls(HMODULE module);

    HDEVINFO OpenSet(const GUID* classGuid, const wchar_t* enumerator, DWORD flags);
    Members MembersOf(HDEVINFO set) const;
    const DeviceRow& DeviceOf(HDEVINFO set, const SP_DEVINFO_DATA& element) const;
    DWORD EnumDevice(HDEVINFO set, DWORD index, SP_DEVINFO_DATA& element) const;
    DWORD EnumInterface(HDEVINFO set, const GUID& interfaceClass, DWORD index, SP_DEVICE_INTERFACE_DATA& member) const;
    DWORD GetDetail(HDEVINFO set, const SP_DEVICE_INTERFACE_DATA& member, SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                    DWORD size, DWORD* required, SP_DEVINFO_DATA* element) const;

    bool Fails();
    template <class Call>
    BOOL Answer(Call call);

    const MachineTable& m_table;
    Countdown& m_failure;
    std::atomic<uint32_t> m_calls = 0;
    mutable std::mutex m_lock;
    std::map<HDEVINFO, Members> m_sets;
    uintptr_t m_lastSet = 0;
    std::vector<ScopedImport> m_imports;
};

} // namespace sim
