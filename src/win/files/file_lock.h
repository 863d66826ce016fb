#pragma once

#include "files/native_file.h"

namespace zorv {

class FileLockManager : public DriverComponent<IFileLockManager> {
public:
    using DriverComponent::DriverComponent;

    ResultCode OXA_CALL LockFile(const wchar_t* path, IFileLock** lock) override;
};

/// Owns a lock that the driver has granted for `kernelName`.
class FileLock : public DriverComponent<IFileLock> {
public:
    FileLock(oxa::IServiceLocator* locator, const wchar_t* name, const oxa::types::wstring_t& path,
             const oxa::types::wstring_t& kernelName)
        : DriverComponent(locator), m_name(name), m_path(path), m_kernelName(kernelName) {}
    void FinalRelease();

    ResultCode OXA_CALL CreateLockedFile(uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags,
                                         oxa::IIO** file) override;
    ResultCode OXA_CALL CreateStreamForLockedFile(const wchar_t* stream, uint32_t access, uint32_t share,
                                                  uint32_t disposition, uint32_t flags, oxa::IIO** file) override;
    ResultCode OXA_CALL CreateLockedFileWithTemplate(uint32_t access, uint32_t share, oxa::IIO* templateFile,
                                                     oxa::IIO** file) override;
    ResultCode OXA_CALL ReplaceWithFile(oxa::IIO* source) override;
    ResultCode OXA_CALL ReplaceWithPath(const wchar_t* source) override;
    ResultCode OXA_CALL ExchangeWithFile(oxa::IIO* original, oxa::IIO* target) override;
    ResultCode OXA_CALL ExchangeWithPath(const wchar_t* target) override;

private:
    /// Opens the locked file, or one of its streams.
    oxa::objptr_t<FileIoInternal> CreateInstanceFileIO(std::wstring_view stream, uint32_t access, uint32_t share,
                                                       uint32_t disposition, uint32_t flags,
                                                       SECURITY_ATTRIBUTES* security = nullptr) const;
    oxa::LocalMemory<PSECURITY_DESCRIPTOR> ReadTemplateSecurity(HANDLE templateFile) const;

    /// As the caller wrote it.
    const oxa::types::wstring_t m_name;
    /// Full and normalised, as the locked file is reported.
    const oxa::types::wstring_t m_path;
    /// What every operation acts on, through the folder's handle: the same path may map to another name, or to none,
    /// once the files have moved or a link on the way has been retargeted.
    const oxa::types::wstring_t m_kernelName;
};

} // namespace zorv
