#pragma once

// The 64-bit status word that the driver keeps for each file. An update changes the bits of `mask` only. A reply that
// is not one whole word gives `qrt::InvalidData`. The whitelist getters write 0 when they fail.

#include "driver_client/pseudo_file_requests.h"

namespace qrt::file_status {

constexpr uint64_t UntrustedSource = 0x2;
constexpr uint64_t Trusted = 0x4;
constexpr uint64_t Whitelist = 0x60;
constexpr int WhitelistShift = 5;

/// The value for the mask `bit`: only the status 1 sets it.
constexpr uint64_t TrustBits(uint64_t bit, uint32_t status) noexcept {
    return status == 1 ? bit : 0;
}

/// The value for the mask `Whitelist`, which alone confines it.
constexpr uint64_t WhitelistBits(uint32_t status) noexcept {
    return int64_t{static_cast<int32_t>(status << WhitelistShift)};
}

constexpr uint32_t WhitelistStatus(uint64_t word) noexcept {
    return (word & Whitelist) >> WhitelistShift;
}

} // namespace qrt::file_status

// A file that the caller has opened itself. The key is the value of its handle.

HRESULT QRT_GetFileTrustStatus(QRT_CLIENT_CONTEXT* context, uint64_t fileKey, uint64_t* word) noexcept;
HRESULT QRT_SetFileTrustStatus(QRT_CLIENT_CONTEXT* context, uint64_t fileKey, uint64_t mask, uint64_t bits) noexcept;
HRESULT QRT_GetFileTrustWhitelistStatus(QRT_CLIENT_CONTEXT* context, uint64_t fileKey, uint32_t* status) noexcept;
HRESULT QRT_SetFileTrustWhitelistBits(QRT_CLIENT_CONTEXT* context, uint64_t fileKey, uint64_t bits) noexcept;
HRESULT QRT_SetFileTrustWhitelistStatus(QRT_CLIENT_CONTEXT* context, uint64_t fileKey, uint32_t status) noexcept;

// A pseudo file.

HRESULT QRT_GetFileFlags(QRT_CLIENT_CONTEXT* context, qrt::PseudoFileHandle handle, uint64_t* word) noexcept;
HRESULT QRT_UpdateFileFlags(QRT_CLIENT_CONTEXT* context, qrt::PseudoFileHandle handle, uint64_t mask,
                            uint64_t bits) noexcept;
inline constexpr auto& QRT_GetFileStatusFlags = QRT_GetFileFlags;
inline constexpr auto& QRT_UpdateFileStatusFlags = QRT_UpdateFileFlags;
HRESULT QRT_GetFileWhitelistStatus(QRT_CLIENT_CONTEXT* context, qrt::PseudoFileHandle handle,
                                   uint32_t* status) noexcept;
HRESULT QRT_SetFileWhitelistStatus(QRT_CLIENT_CONTEXT* context, qrt::PseudoFileHandle handle, uint32_t status) noexcept;

// The file of a blocking event. The first word of `eventRecord` is its file-context id; the forms that take the record
// need an application client.

HRESULT QRT_GetFileTrustStatusForEvent(QRT_CLIENT_CONTEXT* context, uint64_t* word, const void* eventRecord) noexcept;
HRESULT QRT_SetFileTrustStatusForEvent(QRT_CLIENT_CONTEXT* context, const void* eventRecord, uint64_t mask,
                                       uint64_t bits) noexcept;
HRESULT QRT_GetFileFlagsForEvent(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint64_t* word) noexcept;
HRESULT QRT_UpdateFileFlagsForEvent(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint64_t mask,
                                    uint64_t bits) noexcept;
HRESULT QRT_GetEventFileWhitelistStatus(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint32_t* status) noexcept;
HRESULT QRT_SetEventFileWhitelistStatus(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint32_t status) noexcept;
HRESULT QRT_EventFileRequest19(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId) noexcept;
