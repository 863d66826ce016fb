#include "sim/driver/access_log.h"

namespace sim {

AccessLog::AccessLog(Driver& driver) {
    driver.On(0x5ac, [this](Exchange& exchange) {
        m_logging = exchange.U32(16) != 0;
        return S_OK;
    });
    driver.On(0x5aa, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        return exchange.Reply(m_volumes);
    });
    driver.On(0x5ab, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        const auto files = m_files.find(TextAt(exchange.request, 16, exchange.request.size() - 16));
        return files != m_files.end() ? exchange.Reply(files->second) : NotFound;
    });
}

void AccessLog::AddVolume(uint32_t id, const std::wstring& deviceName, const std::vector<uint64_t>& fileReferences) {
    const std::lock_guard guard(m_lock);
    m_volumes.U32(id).U32(deviceName.size() * sizeof(wchar_t)).Text(deviceName);
    Bytes& files = m_files[deviceName];
    for (const uint64_t reference : fileReferences)
        files.U64(reference);
}

} // namespace sim
