#include "interception/async_event_record.h"

#include "driver_client/logger_requests.h"
#include "utils/errors.h"

namespace zorv {

AsyncRecordView AsyncRecordView::Parse(oxa::ByteView rest) {
    const auto bytes = qrt::LoggerRecordAt(rest, sizeof(AsyncEventRecord));
    const auto head = oxa::ReadAt<AsyncEventRecord>(rest);
    if (!bytes || !head)
        throw ZorvppException(result::InvalidSize) << "No whole event record in " << rest.size() << " bytes.";
    AsyncRecordView record;
    record.m_head = *head;
    record.m_bytes = *bytes;
    return record;
}

std::optional<oxa::ByteView> AsyncRecordView::FindParameter(uint32_t id) const noexcept {
    oxa::ByteView value;
    return Succeeded(Parameters().Find(id, value)) ? std::optional(value) : std::nullopt;
}

uint64_t AsyncRecordView::Mark() const noexcept {
    const auto value = FindParameter(param_id::DriverMark);
    return value ? oxa::ReadAt<uint64_t>(*value).value_or(0) : 0;
}

} // namespace zorv
