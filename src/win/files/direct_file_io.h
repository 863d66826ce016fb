#pragma once

#include "driver_client/pseudo_file_requests.h"
#include "files/driver_file_io.h"
#include "files/lazy_property.h"
#include "utils/driver_component.h"

namespace zorv {

/// A file that the driver opens by name, from the object's creation to its destruction.
class DirectFileIO : public DriverFileIo {
public:
    // Both throw.
    static oxa::objptr_t<DirectFileIO> CreateFromUserName(oxa::IServiceLocator* locator, const wchar_t* userName);
    static oxa::objptr_t<DirectFileIO> CreateFromKernelName(oxa::IServiceLocator* locator, const wchar_t* kernelName,
                                                            uint32_t desiredAccess);

    DirectFileIO(oxa::IServiceLocator* locator, const wchar_t* kernelName);
    ~DirectFileIO();

    ResultCode OXA_CALL GetPath(oxa::types::wstring_t& path) const override;
    ResultCode OXA_CALL GetAttributes(uint32_t& attributes) const override;
    ResultCode OXA_CALL GetCreationTime(oxa::datetime_t& time) const override;
    ResultCode OXA_CALL GetLastWriteTime(oxa::datetime_t& time) const override;
    ResultCode OXA_CALL GetLastAccessTime(oxa::datetime_t& time) const override;
    ResultCode OXA_CALL GetFileID(FileID& id) const override;
    ResultCode OXA_CALL GetMD5(oxa::hash::md5_t& digest) const override;

private:
    struct FileInfo {
        uint32_t attributes = 0;
        uint64_t creationTime = 0;
        uint64_t lastAccessTime = 0;
        uint64_t lastWriteTime = 0;
    };

    ResultCode ReadAt(uint64_t offset, void* buffer, uint32_t& size) const noexcept override;
    ResultCode QuerySize(uint64_t& size) const noexcept override;
    HRESULT QueryChangeRecord(uint32_t* flags, qrt::FileChangeRecord* record) const noexcept override;
    HRESULT QueryStatusWord(StatusUse use, uint64_t* word) const noexcept override;
    HRESULT UpdateStatusWord(StatusUse use, uint64_t mask, uint64_t bits) const noexcept override;
    bool MaySeekBeforeStart() const noexcept override { return true; }

    QRT_CLIENT_CONTEXT* Context() const noexcept { return ContextOf(*m_connection); }
    void OpenPseudoFile(uint32_t desiredAccess);
    oxa::types::wstring_t ComputeUserPath() const;
    FileID ComputeFileID() const;
    FileInfo QueryFileInfo() const;

    const oxa::objptr_t<IDriverConnection> m_connection;
    const oxa::types::wstring_t m_kernelName;
    qrt::PseudoFileHandle m_handle = 0;
    LazyProperty<oxa::types::wstring_t> m_path;
    LazyProperty<FileID> m_id;
    LazyProperty<uint32_t> m_attributes;
    LazyProperty<oxa::datetime_t> m_creationTime;
};

} // namespace zorv
