#include "image_load_filter/operation_manager.h"

#include "driver_client/image_load_requests.h"

namespace zorv::image_load_filter {

ResultCode OXA_CALL OperationManager::GetOperationMode(uint32_t& first, uint32_t& second) {
    const HRESULT hr = QRT_ImageLoadGetOperationMode(Context(), &first, &second);
    return ReportIfFailed(hr, "Unable to query operation mode.");
}

ResultCode OXA_CALL OperationManager::SetOperationMode(uint32_t first, uint32_t second) {
    const HRESULT hr = QRT_ImageLoadSetOperationMode(Context(), first, second);
    return ReportIfFailed(hr, "Unable to set operation mode.");
}

} // namespace zorv::image_load_filter
