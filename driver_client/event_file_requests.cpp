#include "driver_client/event_file_requests.h"

#include "driver_client/application_requests.h"

namespace {

enum class ContentSubCommand : uint32_t {
    Read = 0,
    Size = 3,
    BasicInformation = 9,
};

#pragma pack(push, 4)
struct FileContextSubRequest {
    uint32_t m_FileContextId = 0;
    ContentSubCommand m_SubCommand;
    uint64_t m_Offset = 0;
    uint32_t m_Reserved = 0;
};
#pragma pack(pop)
static_assert(sizeof(FileContextSubRequest) == 20);

template <class T>
HRESULT Query(QRT_CLIENT_CONTEXT* context, const void* event, ContentSubCommand subCommand, T* out,
              uint32_t minimum) noexcept {
    if (!out)
        return E_INVALIDARG;
    const FileContextSubRequest request = {.m_SubCommand = subCommand};
    T reply = {};
    uint32_t size = sizeof reply;
    const HRESULT hr = QRT_AgSendFileContextRequest(context, event, &request, sizeof request, &reply, &size);
    if (FAILED(hr))
        return hr;
    if (size < minimum)
        return qrt::InvalidData;
    *out = reply;
    return hr;
}

} // namespace

HRESULT QRT_ReadFileForEvent(QRT_CLIENT_CONTEXT* context, const void* event, uint64_t offset, void* buffer,
                             uint32_t* size) noexcept {
    if (!size || (!buffer && *size != 0))
        return E_INVALIDARG;
    const FileContextSubRequest request = {.m_SubCommand = ContentSubCommand::Read, .m_Offset = offset};
    uint32_t count = *size;
    const HRESULT hr = QRT_AgSendFileContextRequest(context, event, &request, sizeof request, buffer, &count);
    if (SUCCEEDED(hr))
        *size = count;
    return hr;
}

HRESULT QRT_GetFileSizeForEvent(QRT_CLIENT_CONTEXT* context, const void* event, uint64_t* size) noexcept {
    return Query(context, event, ContentSubCommand::Size, size, sizeof *size);
}

HRESULT QRT_GetFileBasicInfoForEvent(QRT_CLIENT_CONTEXT* context, const void* event,
                                     NT_FILE_BASIC_INFORMATION* information) noexcept {
    // The padding behind the attributes may be missing.
    constexpr uint32_t Used = offsetof(NT_FILE_BASIC_INFORMATION, FileAttributes) + sizeof(uint32_t);
    return Query(context, event, ContentSubCommand::BasicInformation, information, Used);
}
