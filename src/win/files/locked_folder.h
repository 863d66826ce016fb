#pragma once

// The folder of a locked file, held open while the lock acts on the file. What is opened, created or renamed relative
// to its handle stays in that folder, whatever a junction or a link on the way to it has become since the lock.

#include <oxa/rtl/string.h>
#include <oxa/system/handle.h>

#include <winternl.h>

namespace zorv {

class LockedFolder {
public:
    /// `kernelName` is the name that the driver has locked. Throws `result::NotMatched`, naming both folders, when the
    /// folder's name now leads to another folder; the folder's last step is not followed, so it is the folder itself.
    explicit LockedFolder(const oxa::types::wstring_t& kernelName);

    HANDLE Get() const noexcept { return m_folder.Get(); }
    /// The locked file's name in the folder.
    const oxa::types::wstring_t& FileName() const noexcept { return m_fileName; }

    /// Opens the locked file for a rename of its own. After a failure the holder is empty.
    NTSTATUS OpenToMove(oxa::KernelHandle& file) const noexcept;
    /// Opens the locked file for its attributes only, which no other opener's sharing mode prevents. After a failure
    /// the holder is empty.
    NTSTATUS OpenForAttributes(oxa::KernelHandle& file) const noexcept;

private:
    NTSTATUS OpenFile(oxa::KernelHandle& file, ACCESS_MASK access) const noexcept;

    oxa::KernelHandle m_folder;
    oxa::types::wstring_t m_fileName;
};

} // namespace zorv
