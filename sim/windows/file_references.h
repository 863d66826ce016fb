#pragma once

#include "sim/windows/import_replacement.h"

#include <oxa/system/handle.h>

#include <cstdint>
#include <map>
#include <string>

namespace sim {

/// Lets a module open one volume under `\\?\GLOBALROOT`, and files on it by their references, which Wine lacks. Each
/// handle comes from the call that the module made, so that whatever watches that call counts it. One at a time, for
/// one thread.
class FileReferences {
public:
    FileReferences(HMODULE module, const std::wstring& deviceName);

    /// Whether the module still has the handle of its last opening of the volume.
    bool IsVolumeOpen() const;

    /// The real file behind each reference. Any other reference is unknown to the volume.
    std::map<uint64_t, std::wstring> files;
    uint32_t opensById = 0;

private:
    /// The volume is the client end of a pipe, whose server end shows when it has been closed.
    HANDLE OpenVolume(decltype(CreateFileW)* open);

    oxa::KernelHandle m_pipe;
    HANDLE m_volume = nullptr;
    uint32_t m_volumeOpenings = 0;
    ScopedImport m_createFile;
    ScopedImport m_ntCreateFile;
};

} // namespace sim
