#pragma once

#include "sim/driver/driver.h"

namespace sim {

/// The log of the files that were accessed while the system started.
class AccessLog {
public:
    explicit AccessLog(Driver& driver);

    void AddVolume(uint32_t id, const std::wstring& deviceName, const std::vector<uint64_t>& fileReferences = {});
    bool IsLogging() const { return m_logging; }

private:
    std::mutex m_lock;
    Bytes m_volumes;
    std::map<std::wstring, Bytes> m_files;
    std::atomic<bool> m_logging = false;
};

} // namespace sim
