#pragma once

#include "driver_client/change_tracking_requests.h"

#include <zorv/file.h>

#include <bit>

namespace zorv {

/// What a query for a file's change record answers, by the request's outcome and the driver's flag word. `info` gets
/// the record whenever the request has succeeded.
inline ResultCode MapChangeAnswer(HRESULT hr, uint32_t flags, const qrt::FileChangeRecord& record,
                                  FileChangeInfo& info) noexcept {
    constexpr uint32_t Affirmed = 0x800;
    constexpr uint32_t Unsupported = 0x2000;

    if (FAILED(hr))
        return oxa::HResultToResult(hr);
    info = std::bit_cast<FileChangeInfo>(record);
    if (flags & Unsupported)
        return result::NotSupported;
    return flags & Affirmed ? result::Ok : result::False;
}

} // namespace zorv
