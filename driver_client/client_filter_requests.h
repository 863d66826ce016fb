#pragma once

// The filters of a plain client; no other may send these. `filterId` is optional.

#include "driver_client/application_requests.h"

namespace qrt {

/// What a filter record in the plain client's own format says, apart from its parameters.
struct ClientFilterSettings {
    const uint32_t* id = nullptr; ///< optional
    std::array<uint32_t, 8> values = {};
    const char* name = nullptr; ///< optional; fewer than 32 characters
};

/// `count` blocks, and null exactly when that is 0; or, for the functions that end in "List", blocks up to a null one.
using ParameterBlocks = const FilterParameterBlock* const*;

} // namespace qrt

// A driver that answers without an id leaves 0 in `filterId`.

HRESULT QRT_ClientFilterAdd(QRT_CLIENT_CONTEXT* context, qrt::Command command, const qrt::ClientFilterSettings& filter,
                            qrt::ParameterBlocks blocks, uint32_t count, uint32_t* filterId) noexcept;
HRESULT QRT_ClientFilterAdd3(QRT_CLIENT_CONTEXT* context, const qrt::ClientFilterSettings& filter,
                             qrt::ParameterBlocks blocks, uint32_t count, uint32_t* filterId) noexcept;
HRESULT QRT_ClientFilterAdd3List(QRT_CLIENT_CONTEXT* context, const qrt::ClientFilterSettings& filter,
                                 qrt::ParameterBlocks blocks, uint32_t* filterId) noexcept;
/// One fixed filter. Without the flag it goes out as command 0x515.
HRESULT QRT_ClientFilterAdd514(QRT_CLIENT_CONTEXT* context, uint32_t flag, uint32_t* filterId) noexcept;

// `QRT_SendFilterAddRequest`, with the client's registration value for the application id.

HRESULT QRT_ClientFilterAdd54(QRT_CLIENT_CONTEXT* context, qrt::FilterSettings filter, uint32_t* filterId) noexcept;
/// `blocks` takes the place of the filter's own parameters.
HRESULT QRT_ClientFilterAdd54List(QRT_CLIENT_CONTEXT* context, qrt::FilterSettings filter, qrt::ParameterBlocks blocks,
                                  uint32_t* filterId) noexcept;
