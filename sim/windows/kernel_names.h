#pragma once

#include "sim/windows/import_replacement.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

/// The name that Windows' kernel has for a full drive or UNC path, or for its `\??\` form. The file need not exist.
std::wstring KernelNameOf(std::wstring_view path);

/// Gives a module the kernel names of Windows, where Wine has `\??\C:\...`: in the name of a handle, as the target of
/// a rename, in a native open, and from the filter manager. One at a time.
class KernelNames {
public:
    explicit KernelNames(HMODULE module);

    /// A drive letter beside the machine's own. It has a name and a type, and no files.
    void AddDrive(wchar_t letter, std::wstring target, UINT type = DRIVE_FIXED);
    /// What the filter manager answers for a device; the name may be empty. It refuses devices that it does not know.
    void SetDosName(std::wstring device, std::wstring dosName);
    /// From `HoldDosNames` on, the filter manager forms its answer at once and gives it only after `ReleaseDosNames`,
    /// as one that the system answered before a change and that reaches its caller after it.
    void HoldDosNames();
    void ReleaseDosNames();
    /// The queries that have formed their answer and wait to give it.
    uint32_t HeldDosNames() const;

    std::atomic<uint32_t> driveListQueries = 0;
    std::atomic<uint32_t> dosNameQueries = 0;

private:
    struct Drive {
        std::wstring target;
        UINT type;
    };

    std::optional<Drive> AddedDrive(const wchar_t* name) const;
    DWORD ListDrives(DWORD capacity, wchar_t* list);
    HRESULT GetDosName(const wchar_t* device, wchar_t* dosName, DWORD capacity);

    mutable std::mutex m_lock;
    std::condition_variable m_released;
    bool m_holding = false;
    uint32_t m_held = 0;
    std::map<wchar_t, Drive> m_drives;
    std::map<std::wstring, std::wstring> m_dosNames;
    std::vector<ScopedImport> m_imports;
};

} // namespace sim
