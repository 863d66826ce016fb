#pragma once

#include "driver_client/event_file_requests.h"
#include "files/driver_file_io.h"
#include "interception/sync_event_backend.h"

namespace zorv {

/// The file that the driver holds for a blocking event. It keeps the event's back end from reuse, so its requests carry
/// that event's mark for as long as it lives. Nothing is cached.
class EventFileIo : public DriverFileIo {
public:
    EventFileIo(oxa::IServiceLocator* locator, oxa::objptr_t<SyncEventBackend> backend)
        : DriverFileIo(locator), m_backend(std::move(backend)) {}

    ResultCode OXA_CALL GetPath(oxa::types::wstring_t& path) const override;
    ResultCode OXA_CALL GetAttributes(uint32_t& attributes) const override;
    ResultCode OXA_CALL GetCreationTime(oxa::datetime_t& time) const override;
    ResultCode OXA_CALL GetLastWriteTime(oxa::datetime_t& time) const override;
    ResultCode OXA_CALL GetLastAccessTime(oxa::datetime_t& time) const override;
    ResultCode OXA_CALL GetFileID(FileID& id) const override;
    ResultCode OXA_CALL GetMD5(oxa::hash::md5_t& digest) const override;

private:
    ResultCode ReadAt(uint64_t offset, void* buffer, uint32_t& size) const noexcept override;
    ResultCode QuerySize(uint64_t& size) const noexcept override;
    HRESULT QueryChangeRecord(uint32_t* flags, qrt::FileChangeRecord* record) const noexcept override;
    HRESULT QueryStatusWord(StatusUse use, uint64_t* word) const noexcept override;
    HRESULT UpdateStatusWord(StatusUse use, uint64_t mask, uint64_t bits) const noexcept override;
    bool MaySeekBeforeStart() const noexcept override { return false; }

    QRT_CLIENT_CONTEXT* Context() const noexcept;
    const QRTIF_MULEVENT_HDR* Event() const noexcept { return m_backend->GetMessageHeader(); }
    NT_FILE_BASIC_INFORMATION GetBasicInfo() const;

    const oxa::objptr_t<SyncEventBackend> m_backend;
};

} // namespace zorv
