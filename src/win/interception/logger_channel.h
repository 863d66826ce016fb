#pragma once

#include "utils/driver_component.h"

#include <oxa/system/critical_section.h>

#include <array>
#include <vector>

namespace zorv {

using LoggerBatchBuffer = std::array<uint8_t, 0x40000>;

/// The way back to the driver: the connection, and the marks of finished events that are yet to be sent. The loop
/// shares it with its events, which may outlive the loop. Any thread may call it.
class LoggerChannel {
public:
    explicit LoggerChannel(oxa::IServiceLocator* locator) : m_connection(GetDriverConnection(locator)) {}

    QRT_CLIENT_CONTEXT* Context() const noexcept { return ContextOf(*m_connection); }

    /// 0 is no mark. One for which the list has no room goes to the driver at once.
    void AddAcknowledgement(uint64_t mark) noexcept;

    /// Replaces the content of `marks`. The two lists trade their storage, so a steady stream allocates nothing.
    void TakePendingMarks(std::vector<uint64_t>& marks) noexcept;

private:
    const oxa::objptr_t<IDriverConnection> m_connection;
    oxa::CriticalSection m_lock;
    std::vector<uint64_t> m_pendingAcknowledgements;
};

} // namespace zorv
