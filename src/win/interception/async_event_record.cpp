#include "interception/async_event_record.h"

#include "driver_client/logger_requests.h"
#include "utils/errors.h"

namespace zorv {

AsyncRecordView AsyncRecordView::Parse(oxa::ByteView rest) {
    const auto bytes = qrt::LoggerRecordAt(rest, sizeof(AsyncEventRecord));
    if (!bytes)
        throw ZorvppException(result::InvalidSize) << "No whole event record in " << rest.size() << " bytes.";
    AsyncRecordView record;
    record.m_head = *oxa::ReadAt<AsyncEventRecord>(*bytes);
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
