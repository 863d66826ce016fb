#include "driver_connection/driver_request_set.h"

#include "driver_client/state_requests.h"

namespace zorv {
namespace {

ResultCode ToAnswer(HRESULT hr, bool& known) noexcept {
    if (FAILED(hr) && hr != qrt::NotFound)
        return oxa::HResultToResult(hr);
    known = hr == S_OK;
    return result::Ok;
}

} // namespace

ResultCode OXA_CALL DriverRequestSet::SendValue15(uint32_t value) {
    return oxa::HResultToResult(QRT_Request15(Context(), value));
}

ResultCode OXA_CALL DriverRequestSet::SendValue16(uint32_t value) {
    return oxa::HResultToResult(QRT_Request16(Context(), value));
}

ResultCode OXA_CALL DriverRequestSet::TestValue9(uint32_t value, bool* known) {
    return known ? ToAnswer(QRT_Request9(Context(), value), *known) : result::InvalidArgument;
}

ResultCode OXA_CALL DriverRequestSet::SendFlagged52(int32_t value, uint8_t flag) {
    return oxa::HResultToResult(QRT_Request52(Context(), value, flag));
}

ResultCode OXA_CALL DriverRequestSet::SendFlagged53(int32_t value, uint8_t flag) {
    return oxa::HResultToResult(QRT_Request53(Context(), value, flag));
}

ResultCode OXA_CALL DriverRequestSet::TestValue44(uint32_t value, bool* known) {
    return known ? ToAnswer(QRT_Request44(Context(), value), *known) : result::InvalidArgument;
}

} // namespace zorv
