#include "files/accessed_files.h"

#include "files/file_helpers.h"

#include <oxa/util/byte_reader.h>

namespace zorv {

using oxa::types::wstring_t;

AccessedFile::AccessedFile(oxa::IServiceLocator* locator, NativeFileHandle volume, const FileID& id)
    : Component(locator), m_volume(std::move(volume)), m_id(id),
      m_fileNameMapper(oxa::GetServiceOrThrow<IFileNameMapper>(locator)) {}

ResultCode OXA_CALL AccessedFile::GetFileID(FileID& id) const {
    id = m_id;
    return result::Ok;
}

ResultCode OXA_CALL AccessedFile::GetKernelPath(wstring_t& path) {
    return Boundary([&] { path.assign(KernelPath()); });
}

ResultCode OXA_CALL AccessedFile::GetUserPath(wstring_t& path) {
    return Boundary([&] {
        path.assign(m_userPath.Get([&] {
            wstring_t userPath;
            ThrowIfError(m_fileNameMapper->KernelFileName2UserFileName(KernelPath().c_str(), userPath));
            return userPath;
        }));
    });
}

const wstring_t& AccessedFile::KernelPath() const {
    return m_kernelPath.Get([&] { return GetKernelNameByFileId(m_volume->Get(), m_id); });
}

ResultCode OXA_CALL AccessedFilesEnumerator::Next(IFile** file) {
    if (!file)
        return result::InvalidArgument;
    return Boundary([&] {
        using Reference = std::array<uint32_t, 2>;
        const auto reference = oxa::ReadAt<Reference>(m_references, uint64_t{m_next} * sizeof(Reference));
        if (!reference)
            return result::False;

        const FileID id = {m_volumeId, {(*reference)[0], (*reference)[1]}};
        *file = oxa::CreateObject<AccessedFile>(Locator(), m_volume, id).detach();
        ++m_next;
        return result::Ok;
    });
}

ResultCode OXA_CALL AccessedFilesEnumerator::Reset() {
    m_next = 0;
    return result::Ok;
}

} // namespace zorv
