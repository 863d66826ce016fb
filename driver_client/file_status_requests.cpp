#include "driver_client/file_status_requests.h"

#include "driver_client/file_context_request.h"

using namespace qrt;

namespace {

/// An update of the flags announces its mask and bits as its payload; one of the trust status announces none.
constexpr FileContextSubRequest FlagsUpdate = {.m_SubCommand = FileSubCommand::UpdateStatus,
                                               .m_PayloadSize = 2 * sizeof(uint64_t)};
constexpr FileContextSubRequest TrustUpdate = {FileSubCommand::UpdateStatus};

template <class GetWord>
HRESULT GetWhitelistStatus(uint32_t* status, GetWord getWord) noexcept {
    uint64_t word = 0;
    const HRESULT hr = getWord(status ? &word : nullptr);
    Put(status, file_status::WhitelistStatus(word));
    return hr;
}

} // namespace

HRESULT QRT_GetFileTrustStatus(QRT_CLIENT_CONTEXT* context, uint64_t fileKey, uint64_t* word) noexcept {
    return Request(context, ClientKind::Any, Command::GetFileTrustStatus).U64(fileKey).SendExact(word, InvalidData);
}

HRESULT QRT_SetFileTrustStatus(QRT_CLIENT_CONTEXT* context, uint64_t fileKey, uint64_t mask, uint64_t bits) noexcept {
    return Request(context, ClientKind::Any, Command::SetFileTrustStatus).U64(fileKey).U64(mask).U64(bits).Send();
}

HRESULT QRT_GetFileTrustWhitelistStatus(QRT_CLIENT_CONTEXT* context, uint64_t fileKey, uint32_t* status) noexcept {
    return GetWhitelistStatus(status, [&](uint64_t* word) { return QRT_GetFileTrustStatus(context, fileKey, word); });
}

HRESULT QRT_SetFileTrustWhitelistBits(QRT_CLIENT_CONTEXT* context, uint64_t fileKey, uint64_t bits) noexcept {
    return QRT_SetFileTrustStatus(context, fileKey, file_status::Whitelist, bits);
}

HRESULT QRT_SetFileTrustWhitelistStatus(QRT_CLIENT_CONTEXT* context, uint64_t fileKey, uint32_t status) noexcept {
    return QRT_SetFileTrustWhitelistBits(context, fileKey, file_status::WhitelistBits(status));
}

HRESULT QRT_GetFileFlags(QRT_CLIENT_CONTEXT* context, PseudoFileHandle handle, uint64_t* word) noexcept {
    return Request(context, ClientKind::Any, Command::GetFileFlags).U64(handle).SendExact(word, InvalidData);
}

HRESULT QRT_UpdateFileFlags(QRT_CLIENT_CONTEXT* context, PseudoFileHandle handle, uint64_t mask,
                            uint64_t bits) noexcept {
    return Request(context, ClientKind::Any, Command::UpdateFileFlags).U64(handle).U64(mask).U64(bits).Send();
}

HRESULT QRT_GetFileWhitelistStatus(QRT_CLIENT_CONTEXT* context, PseudoFileHandle handle, uint32_t* status) noexcept {
    return GetWhitelistStatus(status, [&](uint64_t* word) { return QRT_GetFileFlags(context, handle, word); });
}

HRESULT QRT_SetFileWhitelistStatus(QRT_CLIENT_CONTEXT* context, PseudoFileHandle handle, uint32_t status) noexcept {
    return QRT_UpdateFileFlags(context, handle, file_status::Whitelist, file_status::WhitelistBits(status));
}

HRESULT QRT_GetFileTrustStatusForEvent(QRT_CLIENT_CONTEXT* context, uint64_t* word, const void* eventRecord) noexcept {
    return EventFileRequest(context, eventRecord, {FileSubCommand::GetStatus}).SendExact(word, InvalidData);
}

HRESULT QRT_SetFileTrustStatusForEvent(QRT_CLIENT_CONTEXT* context, const void* eventRecord, uint64_t mask,
                                       uint64_t bits) noexcept {
    return EventFileRequest(context, eventRecord, TrustUpdate).U64(mask).U64(bits).Send();
}

HRESULT QRT_GetFileFlagsForEvent(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint64_t* word) noexcept {
    return FileContextRequest(context, ClientKind::Any, fileContextId, {FileSubCommand::GetStatus})
        .SendExact(word, InvalidData);
}

HRESULT QRT_UpdateFileFlagsForEvent(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint64_t mask,
                                    uint64_t bits) noexcept {
    return FileContextRequest(context, ClientKind::Any, fileContextId, FlagsUpdate).U64(mask).U64(bits).Send();
}

HRESULT QRT_GetEventFileWhitelistStatus(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId,
                                        uint32_t* status) noexcept {
    return GetWhitelistStatus(status,
                              [&](uint64_t* word) { return QRT_GetFileFlagsForEvent(context, fileContextId, word); });
}

HRESULT QRT_SetEventFileWhitelistStatus(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint32_t status) noexcept {
    return QRT_UpdateFileFlagsForEvent(context, fileContextId, file_status::Whitelist,
                                       file_status::WhitelistBits(status));
}

HRESULT QRT_EventFileRequest19(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId) noexcept {
    return FileContextRequest(context, ClientKind::Any, fileContextId, {FileSubCommand::Request19}).Send();
}
