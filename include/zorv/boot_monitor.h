#pragma once

// The driver's log of the files that were accessed while the system started. Enumerators and files are for one thread
// at a time. `Next` answers `result::False` at the end. A read that the driver refuses gives the driver's HRESULT as
// it is, and a log that keeps growing while it is read `result::BufferTooSmall`.

#include <zorv/file.h>

namespace zorv {

/// A logged file. It may outlive its enumerator.
struct IFile : IFileIdProvider {
    static constexpr oxa::InterfaceId Id = 0x32b43f42;
    /// Both give the name that the file has when it is first asked for, or `result::NotFound` when the file is gone.
    virtual ResultCode OXA_CALL GetKernelPath(oxa::types::wstring_t& path) = 0;
    virtual ResultCode OXA_CALL GetUserPath(oxa::types::wstring_t& path) = 0;
};

struct IFileEnumerator : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x50c9e219;
    virtual ResultCode OXA_CALL Next(IFile** file) = 0;
    virtual ResultCode OXA_CALL Reset() = 0;
};

struct IAccessedVolume : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xf45de1b0;
    /// The volume stays open while the enumerator or one of its files lives.
    virtual ResultCode OXA_CALL GetAccessedFiles(IFileEnumerator** files) = 0;
    virtual ResultCode OXA_CALL GetDeviceName(oxa::types::wstring_t& name) = 0;
    virtual ResultCode OXA_CALL GetVolumeId(uint32_t& id) = 0;
};

/// Releasing its last reference makes the driver stop logging.
struct IAccessedVolumesEnumerator : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xc6141f94;
    /// A null `volume` skips one.
    virtual ResultCode OXA_CALL Next(IAccessedVolume** volume) = 0;
    virtual ResultCode OXA_CALL Reset() = 0;
};

/// `class_id::SystemBootMonitor`.
struct ISystemBootMonitor : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xca2e0bb4;
    /// Reads the log anew. One that ends inside a record gives `result::InvalidSize`.
    virtual ResultCode OXA_CALL GetAccessedVolumes(IAccessedVolumesEnumerator** volumes) = 0;
};

struct ISystemBootMonitorControl : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x96bec59c;
    virtual ResultCode OXA_CALL StartAccessFilesLogging() = 0;
};

} // namespace zorv
