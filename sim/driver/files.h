#pragma once

#include "sim/driver/events.h"

namespace sim {

/// Files that the driver holds in memory, by kernel name. It serves them as pseudo files and as the files of blocking
/// events that name them, after the verdict too; brings in `Events`. Closing a pseudo file that is not open ends the
/// program.
class Files {
public:
    struct File {
        Bytes content;
        uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE;
        uint64_t creationTime = 0;
        uint64_t lastAccessTime = 0;
        uint64_t lastWriteTime = 0;
        /// The identity and the revision.
        Bytes record = Words({1, 2, 3, 4});
        uint32_t changeFlags = 0x800;
        uint64_t status = 0;
        /// Served as it is, whatever the content.
        Bytes md5 = Bytes(16);
    };

    /// Pseudo-file handles count up from here.
    static constexpr uint64_t FirstHandle = 0x5000'0000'0001;

    explicit Files(Driver& driver);

    /// Takes the place of an earlier file of that name, also for those who have it open.
    void Put(const std::wstring& kernelName, File file);
    File Get(const std::wstring& kernelName) const;

    size_t OpenHandles() const;

private:
    using FileHandler = std::function<HRESULT(File&, Exchange&)>;

    void ServePseudoFiles();
    void ServeEventFiles();
    /// The handler runs under the lock.
    void OnPseudoFile(uint32_t command, size_t handleOffset, FileHandler handler);
    void OnEventFile(uint32_t subCommand, FileHandler handler);

    Driver& m_driver;
    Events& m_events;
    mutable std::mutex m_lock;
    std::map<std::wstring, File> m_files;
    std::map<uint64_t, File*> m_handles;
    uint64_t m_nextHandle = FirstHandle;
};

} // namespace sim
