#pragma once

// The operation mode of whitelisting.

#include "driver_client/context.h"

HRESULT QRT_SetWhitelistOperationMode(QRT_CLIENT_CONTEXT* context, uint32_t mode) noexcept;
/// A reply of another size gives E_UNEXPECTED, and writes nothing.
HRESULT QRT_GetWhitelistOperationMode(QRT_CLIENT_CONTEXT* context, uint32_t* mode) noexcept;
