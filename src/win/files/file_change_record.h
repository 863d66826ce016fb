#pragma once

// What the driver's record of a file means to a client.

#include "driver_client/change_tracking_requests.h"

#include <zorv/file.h>

#include <bit>

namespace zorv {

constexpr FileID FileIdOf(const qrt::FileChangeRecord& record) noexcept {
    return std::bit_cast<FileChangeInfo>(record).id;
}

/// Runs `query(uint32_t* flags, qrt::FileChangeRecord* record)` and answers as `IFileChangeInfoProvider` does.
template <class Query>
ResultCode QueryFileChangeInfo(FileChangeInfo& info, Query query) {
    constexpr uint32_t Tracked = 0x800;
    constexpr uint32_t Unsupported = 0x2000;

    uint32_t flags = 0;
    qrt::FileChangeRecord record = {};
    if (const HRESULT hr = query(&flags, &record); FAILED(hr))
        return oxa::HResultToResult(hr);

    info = std::bit_cast<FileChangeInfo>(record);
    if (flags & Unsupported)
        return result::NotSupported;
    return flags & Tracked ? result::Ok : result::False;
}

} // namespace zorv
