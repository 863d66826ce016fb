#include "files/event_file_io.h"

#include "driver_client/file_status_requests.h"
#include "driver_client/opaque_file_requests.h"
#include "interception/clock_time.h"
#include "utils/driver_component.h"

#include <oxa/system/datetime.h>

namespace zorv {

ResultCode OXA_CALL EventFileIo::GetPath(oxa::types::wstring_t& path) const {
    return Boundary([&] {
        oxa::ByteView name;
        const ResultCode code = m_backend->GetParameter(param_id::UserFileName, name);
        if (Succeeded(code))
            path.assign(oxa::ReadText(name));
        return code;
    });
}

ResultCode OXA_CALL EventFileIo::GetAttributes(uint32_t& attributes) const {
    return Boundary([&] { attributes = GetBasicInfo().FileAttributes; });
}

ResultCode OXA_CALL EventFileIo::GetCreationTime(oxa::datetime_t& time) const {
    return Boundary([&] { time = GetBasicInfo().CreationTime; });
}

ResultCode OXA_CALL EventFileIo::GetLastWriteTime(oxa::datetime_t& time) const {
    return Boundary([&] { time = GetBasicInfo().LastWriteTime; });
}

ResultCode OXA_CALL EventFileIo::GetLastAccessTime(oxa::datetime_t& time) const {
    return Boundary([&] { time = GetBasicInfo().LastAccessTime; });
}

ResultCode OXA_CALL EventFileIo::GetFileID(FileID& id) const {
    return Boundary([&] {
        qrt::FileChangeRecord record = {};
        ThrowIfFailed(QRT_GetFileIdForEvent(Context(), Event(), &record));
        id = FileIdOf(record);
    });
}

ResultCode OXA_CALL EventFileIo::GetMD5(oxa::hash::md5_t&) const {
    return Boundary([] { ThrowIfFailed(QRT_NotSupported()); });
}

ResultCode EventFileIo::ReadAt(uint64_t offset, void* buffer, uint32_t& size) const noexcept {
    const oxa::datetime_t started = oxa::datetime::Now();
    const ResultCode code =
        Boundary([&] { ThrowIfFailed(QRT_ReadFileForEvent(Context(), Event(), offset, buffer, &size)); });
    if (Failed(code)) {
        ZORV_TRACE(Error) << "EventFileIo::Read failed ! Started at " << ClockTime{started};
        TraceEventLife(*m_backend);
    }
    return code;
}

ResultCode EventFileIo::QuerySize(uint64_t& size) const noexcept {
    const ResultCode code = Boundary([&] { ThrowIfFailed(QRT_GetFileSizeForEvent(Context(), Event(), &size)); });
    if (Failed(code))
        TraceEventLife(*m_backend);
    return code;
}

HRESULT EventFileIo::QueryChangeRecord(uint32_t* flags, qrt::FileChangeRecord* record) const noexcept {
    return QRT_Ostrel3_QueryFileForEvent(Context(), Event(), record, flags);
}

HRESULT EventFileIo::QueryStatusWord(StatusUse use, uint64_t* word) const noexcept {
    return use == StatusUse::Trust ? QRT_GetFileTrustStatusForEvent(Context(), word, Event())
                                   : QRT_GetFileFlagsForEvent(Context(), QRT_GetEventFileContextId(Event()), word);
}

HRESULT EventFileIo::UpdateStatusWord(StatusUse use, uint64_t mask, uint64_t bits) const noexcept {
    return use == StatusUse::Trust
               ? QRT_SetFileTrustStatusForEvent(Context(), Event(), mask, bits)
               : QRT_UpdateFileFlagsForEvent(Context(), QRT_GetEventFileContextId(Event()), mask, bits);
}

QRT_CLIENT_CONTEXT* EventFileIo::Context() const noexcept {
    return ContextOf(*m_backend->GetDriverConnection());
}

NT_FILE_BASIC_INFORMATION EventFileIo::GetBasicInfo() const {
    NT_FILE_BASIC_INFORMATION information;
    ThrowIfFailed(QRT_GetFileBasicInfoForEvent(Context(), Event(), &information));
    return information;
}

} // namespace zorv
