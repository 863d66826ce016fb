#include "sim/driver/offline_log.h"

namespace sim {

OfflineLog::OfflineLog(Driver& driver) {
    driver.On(0x7f, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        const Bytes& log = m_logs[exchange.U32(16)];
        if (log.empty())
            return NotFound;
        // Room for just one word asks for the size.
        return exchange.room.size() == 4 ? exchange.Reply(Words({log.size()})) : exchange.Reply(log);
    });
}

void OfflineLog::Append(uint32_t appId, ByteView records) {
    const std::lock_guard guard(m_lock);
    m_logs[appId].Append(records);
}

} // namespace sim
