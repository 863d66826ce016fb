#include "interception/logger_channel.h"

#include "driver_client/state_requests.h"

namespace zorv {

void LoggerChannel::AddAcknowledgement(uint64_t mark) noexcept {
    if (mark == 0)
        return;
    try {
        const oxa::CriticalSection::Guard guard(m_lock);
        m_pendingAcknowledgements.push_back(mark);
    } catch (const std::bad_alloc&) {
        QRT_Request2c4(Context(), &mark, 1);
    }
}

void LoggerChannel::TakePendingMarks(std::vector<uint64_t>& marks) noexcept {
    marks.clear();
    const oxa::CriticalSection::Guard guard(m_lock);
    m_pendingAcknowledgements.swap(marks);
}

} // namespace zorv
