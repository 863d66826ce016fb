#include "driver_client/whitelist_requests.h"

#include "driver_client/generic_requests.h"
#include "driver_client/request.h"

using namespace qrt;

HRESULT QRT_SetWhitelistOperationMode(QRT_CLIENT_CONTEXT* context, uint32_t mode) noexcept {
    return QRT_SendCommandValue(context, Command::SetWhitelistMode, mode);
}

HRESULT QRT_GetWhitelistOperationMode(QRT_CLIENT_CONTEXT* context, uint32_t* mode) noexcept {
    return Request(context, ClientKind::Any, Command::GetWhitelistMode).SendExact(mode);
}
