#pragma once

// The operation mode of whitelisting.

#include "driver_client/context.h"

HRESULT QRT_SetWhitelistOperationMode(QRT_CLIENT_CONTEXT* context, uint32_t mode) noexcept;
/// What a short reply does not reach reads as 0.
HRESULT QRT_GetWhitelistOperationMode(QRT_CLIENT_CONTEXT* context, uint32_t* mode) noexcept;
