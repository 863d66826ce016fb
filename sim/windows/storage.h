#pragma once

#include "sim/countdown.h"
#include "sim/windows/import_replacement.h"
#include "sim/windows/machine_table.h"

#include <mutex>

namespace sim {

/// Opens the disks and volumes of a table and answers their control codes; other names and handles go on to Windows.
/// As on Windows, a code is refused on a handle that lacks the access named in the code's own bits.
class Storage {
public:
    struct Answer {
        Bytes bytes = {};
        DWORD error = ERROR_SUCCESS;
    };

    struct Request {
        DWORD access; ///< as the handle was opened
        Bytes input;
        size_t room;
    };

    /// The call that `failure` picks fails with ERROR_ACCESS_DENIED.
    Storage(HMODULE module, const MachineTable& table, Countdown& failure);

    /// From now on every device answers `code` so.
    void Override(DWORD code, Answer answer);

    /// The requests with this code since the last time that it was asked for, oldest first.
    std::vector<Request> TakeRequests(DWORD code);
    size_t OpenHandles() const;

private:
    struct Opened {
        const DriveRow* drive = nullptr;
        const VolumeRow* volume = nullptr;
        DWORD access = 0;
    };

    void ReplaceOpens(HMODULE module);
    void ReplaceHandleCalls(HMODULE module);

    /// Nothing for a name that is not the machine's.
    std::optional<Opened> FindByWin32Name(std::wstring_view name) const;
    std::optional<Opened> FindByKernelName(std::wstring_view name) const;
    DWORD Open(Opened target, DWORD access, DWORD share, HANDLE& handle);
    std::optional<Answer> Serve(HANDLE handle, DWORD code, const Bytes& input, size_t room);

    const MachineTable& m_table;
    Countdown& m_failure;
    mutable std::mutex m_lock;
    std::map<HANDLE, Opened> m_handles;
    std::map<DWORD, Answer> m_overrides;
    std::map<DWORD, std::vector<Request>> m_requests;
    std::vector<ScopedImport> m_imports;
};

/// Control codes, by their numbers.
namespace ioctl {

constexpr DWORD ScsiPassThrough = 0x4d004;
constexpr DWORD DriveGeometry = 0x70000;
constexpr DWORD LengthInfo = 0x7405c;
constexpr DWORD SmartVersion = 0x74080;
constexpr DWORD SmartRead = 0x7c088;
constexpr DWORD HotplugInfo = 0x2d0c14;
constexpr DWORD DeviceNumber = 0x2d1080;
constexpr DWORD DiskExtents = 0x560000;

} // namespace ioctl
} // namespace sim
