#include "driver_client/access_log_requests.h"

#include "driver_client/generic_requests.h"
#include "driver_client/request.h"

using namespace qrt;

HRESULT QRT_AccessFilesLogging(QRT_CLIENT_CONTEXT* context, uint32_t enable) noexcept {
    return QRT_SendCommandValue(context, Command::AccessLogging, static_cast<uint8_t>(enable));
}

HRESULT QRT_Request5aa(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t capacity, uint32_t* returned) noexcept {
    return QRT_SendCommandWithReply(context, reply, Command::AccessedVolumes, capacity, returned);
}

HRESULT QRT_QueryAccessedFiles(QRT_CLIENT_CONTEXT* context, std::wstring_view deviceName, void* reply,
                               uint32_t capacity, uint32_t* returned) noexcept {
    return QRT_SendCommandDataWithReply(context, Command::AccessedFiles, deviceName.data(),
                                        deviceName.size() * sizeof(wchar_t), reply, capacity, returned);
}

HRESULT QRT_Request5ab(QRT_CLIENT_CONTEXT* context, const wchar_t* deviceName, void* reply, uint32_t capacity,
                       uint32_t* returned) noexcept {
    return Request(context, ClientKind::Any, Command::AccessedFiles)
        .Tag(AllocationTag::CommandDataWithReply)
        .TerminatedText(deviceName)
        .Send(reply, capacity, returned);
}
