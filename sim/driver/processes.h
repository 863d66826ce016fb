#pragma once

#include "sim/driver/driver.h"

#include <deque>

namespace sim {

/// One item of a list: its type, its length and `data`.
Bytes ListItem(uint32_t type, const Bytes& data);

/// A process list's record with the opening number and an image path.
Bytes ProcessRecord(uint32_t value1, std::wstring_view imagePath);

/// The process list, process flags and termination.
class Processes {
public:
    /// What a process ends with when the request names no status.
    static constexpr uint32_t DefaultExitStatus = 1;

    explicit Processes(Driver& driver);

    /// What the next list requests find, one each; the last stays.
    void SetLists(std::initializer_list<Bytes> lists);

    /// An update sets the bits of its first mask and clears those of its second.
    uint32_t Flags(uint32_t pid) const;

    /// Lets termination requests really end this process. For any other they fail.
    void AllowTermination(uint32_t pid) { m_mortal = pid; }

private:
    HRESULT ServeList(Exchange& exchange);
    HRESULT Terminate(uint32_t pid, uint32_t exitStatus) const;

    mutable std::mutex m_lock;
    std::deque<Bytes> m_lists = {ProcessRecord(4, L"System")};
    std::map<uint32_t, uint32_t> m_flags;
    std::atomic<uint32_t> m_mortal = 0;
};

} // namespace sim
