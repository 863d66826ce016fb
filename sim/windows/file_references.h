#pragma once

#include "sim/windows/import_replacement.h"

#include <oxa/system/handle.h>

#include <cstdint>
#include <map>
#include <string>

namespace sim {

/// Lets a module open one volume under `\\?\GLOBALROOT`, and files on it by their references, which Wine lacks.
/// One at a time, for one thread.
class FileReferences {
public:
    FileReferences(HMODULE module, const std::wstring& deviceName);

    /// Whether the module still has the handle of its last opening of the volume.
    bool IsVolumeOpen() const;

    /// The real file behind each reference. Any other reference is unknown to the volume.
    std::map<uint64_t, std::wstring> files;
    uint32_t opensById = 0;

private:
    HANDLE OpenVolume();
    LONG OpenById(HANDLE volume, uint64_t reference, HANDLE* file);

    /// The volume's handle is the writing end of this pipe, which shows when it has been closed.
    oxa::KernelHandle m_pipe;
    HANDLE m_volume = nullptr;
    ScopedImport m_createFile;
    ScopedImport m_ntCreateFile;
};

} // namespace sim
