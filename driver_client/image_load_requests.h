#pragma once

// The driver's filter of image loads.

#include "driver_client/context.h"

/// What a short reply does not reach reads as 0.
HRESULT QRT_ImageLoadGetOperationMode(QRT_CLIENT_CONTEXT* context, uint32_t* first, uint32_t* second) noexcept;
HRESULT QRT_ImageLoadSetOperationMode(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second) noexcept;
/// Makes the driver read its rules from the registry again.
HRESULT QRT_ImageLoadDbReload(QRT_CLIENT_CONTEXT* context) noexcept;
