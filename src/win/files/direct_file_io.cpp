#include "files/direct_file_io.h"

#include "driver_client/file_status_requests.h"

#include <zorv/name_mapper.h>

namespace zorv {

using oxa::types::wstring_t;

oxa::objptr_t<DirectFileIO> DirectFileIO::CreateFromUserName(oxa::IServiceLocator* locator, const wchar_t* userName) {
    wstring_t kernelName;
    ThrowIfError(GetInterface<IFileNameMapper>(locator)->UserFileName2KernelFileName(userName, kernelName));
    return CreateFromKernelName(locator, kernelName.c_str(), FILE_READ_DATA);
}

oxa::objptr_t<DirectFileIO> DirectFileIO::CreateFromKernelName(oxa::IServiceLocator* locator, const wchar_t* kernelName,
                                                               uint32_t desiredAccess) {
    oxa::objptr_t<DirectFileIO> file;
    ThrowIfError(oxa::Construct(locator, file, kernelName));
    file->OpenPseudoFile(desiredAccess);
    return file;
}

DirectFileIO::DirectFileIO(oxa::IServiceLocator* locator, const wchar_t* kernelName)
    : DriverFileIo(locator), m_connection(GetDriverConnection(locator)), m_kernelName(kernelName) {}

DirectFileIO::~DirectFileIO() {
    if (m_handle == 0)
        return;
    if (const HRESULT hr = QRT_PseudoFileClose(Context(), m_handle); FAILED(hr)) {
        ZORV_TRACE(Error) << "Close pseudo file failed. Native res: " << std::hex << hr
                          << ", OXA res: " << oxa::HResultToResult(hr);
    }
}

void DirectFileIO::OpenPseudoFile(uint32_t desiredAccess) {
    if (const HRESULT hr = QRT_PseudoFileOpen(Context(), m_kernelName.c_str(), desiredAccess, &m_handle); FAILED(hr))
        throw HResultError(hr) << " with file name = " << m_kernelName;
}

ResultCode OXA_CALL DirectFileIO::GetPath(wstring_t& path) const {
    return Boundary([&] { path.assign(m_path.Get([&] { return ComputeUserPath(); })); });
}

ResultCode OXA_CALL DirectFileIO::GetAttributes(uint32_t& attributes) const {
    return Boundary([&] { attributes = m_attributes.Get([&] { return QueryFileInfo().attributes; }); });
}

ResultCode OXA_CALL DirectFileIO::GetCreationTime(oxa::datetime_t& time) const {
    return Boundary([&] { time = m_creationTime.Get([&] { return QueryFileInfo().creationTime; }); });
}

ResultCode OXA_CALL DirectFileIO::GetLastWriteTime(oxa::datetime_t& time) const {
    return Boundary([&] { time = oxa::datetime_t(QueryFileInfo().lastWriteTime); });
}

ResultCode OXA_CALL DirectFileIO::GetLastAccessTime(oxa::datetime_t& time) const {
    return Boundary([&] { time = oxa::datetime_t(QueryFileInfo().lastAccessTime); });
}

ResultCode OXA_CALL DirectFileIO::GetFileID(FileID& id) const {
    return Boundary([&] { id = m_id.Get([&] { return ComputeFileID(); }); });
}

ResultCode OXA_CALL DirectFileIO::GetMD5(oxa::hash::md5_t& digest) const {
    return ReportIfFailed(QRT_GetFileMD5(Context(), m_handle, &digest));
}

ResultCode DirectFileIO::ReadAt(uint64_t offset, void* buffer, uint32_t& size) const noexcept {
    const HRESULT hr = QRT_PseudoFileRead(Context(), m_handle, buffer, offset, &size);
    const ResultCode code = oxa::HResultToResult(hr);
    if (FAILED(hr)) {
        ZORV_TRACE(Error) << "Failed to read [" << size << "] from pseudo file. Native res: " << std::hex << hr
                          << ", OXA res: " << code;
    }
    return code;
}

ResultCode DirectFileIO::QuerySize(uint64_t& size) const noexcept {
    const HRESULT hr = QRT_PseudoFileGetSize(Context(), m_handle, &size);
    if (FAILED(hr))
        ZORV_TRACE(Error) << "Failed to obtain file size. Native res: " << std::hex << hr;
    return oxa::HResultToResult(hr);
}

HRESULT DirectFileIO::QueryChangeRecord(uint32_t* flags, qrt::FileChangeRecord* record) const noexcept {
    return QRT_Ostrel3_QueryFileByPseudoFile(Context(), m_handle, flags, record);
}

HRESULT DirectFileIO::QueryStatusWord(StatusUse, uint64_t* word) const noexcept {
    return QRT_GetFileFlags(Context(), m_handle, word);
}

HRESULT DirectFileIO::UpdateStatusWord(StatusUse, uint64_t mask, uint64_t bits) const noexcept {
    return QRT_UpdateFileFlags(Context(), m_handle, mask, bits);
}

wstring_t DirectFileIO::ComputeUserPath() const {
    wstring_t path;
    ThrowIfError(GetInterface<IFileNameMapper>(Locator())->KernelFileName2UserFileName(m_kernelName.c_str(), path));
    return path;
}

FileID DirectFileIO::ComputeFileID() const {
    qrt::FileChangeRecord record = {};
    ThrowIfFailed(QueryChangeRecord(nullptr, &record));
    return FileIdOf(record);
}

DirectFileIO::FileInfo DirectFileIO::QueryFileInfo() const {
    FileInfo info;
    uint64_t unused = 0;
    ThrowIfFailed(QRT_GetFileInfo(Context(), m_handle, &info.attributes, &unused, &info.creationTime,
                                  &info.lastAccessTime, &info.lastWriteTime),
                  "QRT_GetFileInfo failed");
    return info;
}

} // namespace zorv
