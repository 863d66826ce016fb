#include "driver_client/file_status_requests.h"

#include "driver_client/application_requests.h"
#include "driver_client/request.h"

using namespace qrt;

namespace {

enum class StatusSubCommand : uint32_t {
    Get = 0x11,
    Update = 0x12,
    Request19 = 0x19,
};

/// Tells the driver through which interface an update came.
enum class Selector : uint32_t {
    Trust = 0,
    Flags = 0x10,
};

Request& AboutEventFile(Request&& request, uint32_t fileContextId, StatusSubCommand subCommand,
                        Selector selector = {}) noexcept {
    return request.U32(fileContextId).Value(subCommand).Zeros(8).Value(selector);
}

template <class GetWord>
HRESULT GetWhitelistStatus(uint32_t* status, GetWord getWord) noexcept {
    uint64_t word = 0;
    const HRESULT hr = getWord(status ? &word : nullptr);
    if (status)
        *status = file_status::WhitelistStatus(word);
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
    return AboutEventFile({context, ClientKind::Application, Command::FileContext},
                          QRT_GetEventFileContextId(eventRecord), StatusSubCommand::Get)
        .Require(eventRecord != nullptr)
        .SendExact(word, InvalidData);
}

HRESULT QRT_SetFileTrustStatusForEvent(QRT_CLIENT_CONTEXT* context, const void* eventRecord, uint64_t mask,
                                       uint64_t bits) noexcept {
    return AboutEventFile({context, ClientKind::Application, Command::FileContext},
                          QRT_GetEventFileContextId(eventRecord), StatusSubCommand::Update, Selector::Trust)
        .Require(eventRecord != nullptr)
        .U64(mask)
        .U64(bits)
        .Send();
}

HRESULT QRT_GetFileFlagsForEvent(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint64_t* word) noexcept {
    return AboutEventFile({context, ClientKind::Any, Command::FileContext}, fileContextId, StatusSubCommand::Get)
        .SendExact(word, InvalidData);
}

HRESULT QRT_UpdateFileFlagsForEvent(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, uint64_t mask,
                                    uint64_t bits) noexcept {
    return AboutEventFile({context, ClientKind::Any, Command::FileContext}, fileContextId, StatusSubCommand::Update,
                          Selector::Flags)
        .U64(mask)
        .U64(bits)
        .Send();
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
    return AboutEventFile({context, ClientKind::Any, Command::FileContext}, fileContextId, StatusSubCommand::Request19)
        .Send();
}
