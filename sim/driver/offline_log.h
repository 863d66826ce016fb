#pragma once

#include "sim/driver/driver.h"

namespace sim {

/// The events that were logged for an application while it was not registered. Reading a log leaves it as it is.
class OfflineLog {
public:
    explicit OfflineLog(Driver& driver);

    /// `records` are taken as they are, broken ones too.
    void Append(uint32_t appId, ByteView records);

private:
    std::mutex m_lock;
    std::map<uint32_t, Bytes> m_logs;
};

} // namespace sim
