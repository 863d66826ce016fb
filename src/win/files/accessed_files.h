#pragma once

// The files of one volume in the driver's access log.

#include "files/lazy_property.h"
#include "files/win32_file.h"
#include "utils/component.h"

#include <zorv/boot_monitor.h>
#include <zorv/name_mapper.h>

#include <vector>

namespace zorv {

class AccessedFile : public Component<oxa::Generations<IFile, IFileIdProvider>> {
public:
    AccessedFile(oxa::IServiceLocator* locator, NativeFileHandle volume, const FileID& id);

    ResultCode OXA_CALL GetFileID(FileID& id) const override;
    ResultCode OXA_CALL GetKernelPath(oxa::types::wstring_t& path) override;
    ResultCode OXA_CALL GetUserPath(oxa::types::wstring_t& path) override;

private:
    const oxa::types::wstring_t& KernelPath() const;

    const NativeFileHandle m_volume;
    const FileID m_id;
    const oxa::objptr_t<IFileNameMapper> m_fileNameMapper;
    LazyProperty<oxa::types::wstring_t> m_kernelPath;
    LazyProperty<oxa::types::wstring_t> m_userPath;
};

class AccessedFilesEnumerator : public Component<IFileEnumerator> {
public:
    /// `references` is the driver's list: eight bytes for each file.
    AccessedFilesEnumerator(oxa::IServiceLocator* locator, NativeFileHandle volume, uint32_t volumeId,
                            std::vector<uint8_t> references)
        : Component(locator), m_volume(std::move(volume)), m_volumeId(volumeId), m_references(std::move(references)) {}

    ResultCode OXA_CALL Next(IFile** file) override;
    ResultCode OXA_CALL Reset() override;

private:
    const NativeFileHandle m_volume;
    const uint32_t m_volumeId;
    const std::vector<uint8_t> m_references;
    uint32_t m_next = 0;
};

} // namespace zorv
