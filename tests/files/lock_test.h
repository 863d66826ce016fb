#pragma once

#include "support/interception_test.h"
#include "support/temp_folder.h"

#include "sim/driver/file_locks.h"

#include <zorv/file_lock.h>

/// Makes a folder the current folder for a scope.
class [[nodiscard]] CurrentFolder {
public:
    explicit CurrentFolder(const std::wstring& path);
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder();

private:
    std::wstring m_before;
};

/// A lock manager, and a folder of real files. The name mapper that they need watches mount events.
class LockTest : public InterceptionTest {
protected:
    /// Each file's content by its name.
    using Contents = std::map<std::wstring, std::string>;

    static constexpr uint32_t FullAccess = 0x7;
    static constexpr uint32_t ShareAll = 0x7;

    // These throw on failure.

    oxa::objptr_t<zorv::IFileLock> Lock(const std::wstring& path) const;
    /// Opens or creates a file of the folder through a lock, which the file outlives.
    oxa::objptr_t<zorv::IFileIoInternal> Open(std::wstring_view name, uint32_t access = FullAccess) const;

    Contents FolderContents() const;

    const TempFolder folder;
    sim::FileLocks& locks = driver.Use<sim::FileLocks>();
    const oxa::objptr_t<zorv::IFileLockManager> manager =
        host.Create<zorv::IFileLockManager>(zorv::class_id::FileLockManager);
};
