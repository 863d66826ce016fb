#pragma once

#include "files/file_helpers.h"
#include "files/win32_file.h"
#include "utils/driver_component.h"

#include <zorv/file_lock.h>

namespace zorv {

/// A file over a Windows handle that the library has opened itself.
class FileIoInternal : public DriverComponent<oxa::Generations<IFileIoInternal, oxa::IIO>, IFileHandle, IFileIdProvider,
                                              IFileProperties, IFileTrustStatus> {
public:
    using DriverComponent::DriverComponent;
    ResultCode FinalConstruct();

    /// Once, before the object is handed out. The object comes first so that no file is created for one that cannot
    /// be made.
    void Attach(NativeFileHandle handle) noexcept { m_handle = std::move(handle); }
    HANDLE Handle() const noexcept { return m_handle->Get(); }

    ResultCode OXA_CALL Read(void* buffer, uint32_t size, uint32_t& read) override;
    ResultCode OXA_CALL Write(const void* buffer, uint32_t size, uint32_t& written) override;
    ResultCode OXA_CALL Seek(oxa::SeekOrigin origin, int64_t offset, uint64_t* position) override;
    ResultCode OXA_CALL GetPosition(uint64_t& position) override;
    ResultCode OXA_CALL GetSize(uint64_t& size) override { return std::as_const(*this).GetSize(size); }
    ResultCode OXA_CALL SetSize(uint64_t size) override;
    ResultCode OXA_CALL Flush() override;
    ResultCode OXA_CALL Delete() override;
    ResultCode OXA_CALL RenameTo(const wchar_t* name, bool replace) override;
    ResultCode OXA_CALL CreateStreamEnumerator(IFileStreamEnumerator** enumerator) override;

    ResultCode OXA_CALL GetHandle(HANDLE& handle) override;

    ResultCode OXA_CALL GetFileID(FileID& id) const override;

    ResultCode OXA_CALL GetPath(oxa::types::wstring_t& path) const override;
    ResultCode OXA_CALL GetAttributes(uint32_t& attributes) const override;
    ResultCode OXA_CALL GetCreationTime(oxa::datetime_t& time) const override;
    ResultCode OXA_CALL GetLastWriteTime(oxa::datetime_t& time) const override;
    ResultCode OXA_CALL GetLastAccessTime(oxa::datetime_t& time) const override;
    ResultCode OXA_CALL GetSize(uint64_t& size) const override;
    ResultCode OXA_CALL SetAttributes(uint32_t attributes) override;
    ResultCode OXA_CALL SetCreationTime(const oxa::datetime_t& time) override;
    ResultCode OXA_CALL SetLastWriteTime(const oxa::datetime_t& time) override;
    ResultCode OXA_CALL SetLastAccessTime(const oxa::datetime_t& time) override;

    ResultCode OXA_CALL GetUntrustedSourceStatus(SourceStatus& status) const override;
    ResultCode OXA_CALL SetUntrustedSourceStatus(SourceStatus status) override;
    ResultCode OXA_CALL GetTrustedStatus(TrustedStatus& status) const override;
    ResultCode OXA_CALL SetTrustedStatus(TrustedStatus status) override;

private:
    NT_FILE_BASIC_INFORMATION BasicInformation() const;
    void SetTime(oxa::datetime_t NT_FILE_BASIC_INFORMATION::*field, oxa::datetime_t time);
    void ChangeAttributes(uint32_t keep, uint32_t set);
    bool HasTrustBit(uint64_t bit) const;
    void SetTrustBit(uint64_t bit, uint32_t status);

    NativeFileHandle m_handle;
    oxa::objptr_t<IFileNameMapper> m_fileNameMapper;
};

} // namespace zorv
