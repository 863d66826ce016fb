#pragma once

#include "sim/driver/driver.h"

namespace sim {

/// The encryption meta information of real files, whichever handle names them. A request can replace it, but only
/// `Set` gives a file its first.
class MetaInformation {
public:
    explicit MetaInformation(Driver& driver);

    /// Throws when the file cannot be opened.
    void Set(const std::wstring& path, Bytes metaInfo);

private:
    using FileKey = std::tuple<DWORD, DWORD, DWORD>;

    static std::optional<FileKey> KeyOf(HANDLE file);
    HRESULT WithFile(uint32_t handle, const std::function<HRESULT(Bytes& metaInfo)>& serve);

    std::mutex m_lock;
    std::map<FileKey, Bytes> m_files;
};

} // namespace sim
