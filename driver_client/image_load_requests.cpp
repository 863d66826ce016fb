#include "driver_client/image_load_requests.h"

#include "driver_client/generic_requests.h"
#include "driver_client/request.h"

using namespace qrt;

HRESULT QRT_ImageLoadGetOperationMode(QRT_CLIENT_CONTEXT* context, uint32_t* first, uint32_t* second) noexcept {
    std::array<uint32_t, 2> mode = {};
    const HRESULT hr =
        Request(context, ClientKind::Any, Command::GetImageLoadMode).Require(first && second).SendAtLeast(&mode, 0);
    if (SUCCEEDED(hr)) {
        Put(first, mode[0]);
        Put(second, mode[1]);
    }
    return hr;
}

HRESULT QRT_ImageLoadSetOperationMode(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept {
    return Request(context, ClientKind::Any, Command::SetImageLoadMode)
        .Tag(AllocationTag::ImageLoadMode)
        .U32(first)
        .U32(second)
        .U32(0)
        .Send();
}

HRESULT QRT_ImageLoadDbReload(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::ReloadImageLoadDatabase);
}
