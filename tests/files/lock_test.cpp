/*
 * Supplies the helpers shared by the file tests: a scope that changes the current folder, the
 * opening of files through a lock, and a snapshot of the folder's files for comparison.
 */
#include "lock_test.h"

#include <filesystem>

CurrentFolder::CurrentFolder(const std::wstring& path) : m_before(MAX_PATH, L'\0') {
    // On success the call returns the length without the terminator, so the resize leaves just the
    // path.
    m_before.resize(GetCurrentDirectoryW(m_before.size(), m_before.data()));
    if (!SetCurrentDirectoryW(path.c_str()))
        throw std::runtime_error("cannot enter the folder");
}

CurrentFolder::~CurrentFolder() {
    SetCurrentDirectoryW(m_before.c_str());
}

oxa::objptr_t<zorv::IFileLock> LockTest::Lock(const std::wstring& path) const {
    oxa::objptr_t<zorv::IFileLock> lock;
    oxa::CheckResult(manager->LockFile(path.c_str(), lock.put()));
    return lock;
}

oxa::objptr_t<zorv::IFileIoInternal> LockTest::Open(std::wstring_view name, uint32_t access) const {
    oxa::objptr_t<oxa::IIO> file;
    oxa::CheckResult(
        Lock(folder / name)->CreateLockedFile(access, ShareAll, oxa::io_disposition::OpenAlways, 0, file.put()));
    return oxa::query_interface_cast<zorv::IFileIoInternal>(file);
}

LockTest::Contents LockTest::FolderContents() const {
    Contents contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
        const std::wstring path = entry.path();
        const oxa::FileHandle file(
            CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        char text[256];
        // A directory, or a file that cannot be opened, fails to read and gets no entry. Contents
        // are cut at 256 bytes.
        if (DWORD size = 0; ReadFile(file.Get(), text, sizeof text, &size, nullptr))
            contents[path.substr(folder.Path().size() + 1)] = std::string(text, size);
    }
    return contents;
}
