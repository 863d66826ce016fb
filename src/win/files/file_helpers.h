#pragma once

// Native and Win32 calls that the file classes share. Failures are thrown as `ZorvppException`; nothing is traced.

#include "driver_client/event_file_requests.h"
#include "utils/path.h"

#include <oxa/system/handle.h>

#include <vector>
#include <winternl.h>
#include <zorv/file.h>
#include <zorv/name_mapper.h>

namespace zorv {

/// Opens an existing file for its attributes only, which no other opener's sharing mode prevents. A folder needs
/// FILE_FLAG_BACKUP_SEMANTICS. After a failure the holder is empty and the last error is set.
oxa::FileHandle OpenForAttributes(const wchar_t* path, DWORD flags) noexcept;

/// Opens a file, a folder or a link itself, as `MoveFileExW` does before it renames one. After a failure the holder is
/// empty and the last error is set.
oxa::FileHandle OpenToMove(const wchar_t* path) noexcept;

/// A folder counts as missing.
bool FileExists(const wchar_t* path) noexcept;

/// The name that Windows makes of a user's path before a file system sees it, as `GetFullPathNameW` forms it, but as
/// relative as it was: `.` and `..` resolve (`NormalizePath`; a `..` above a root goes), a folder's name loses one dot
/// that ends it, and the last component loses all the dots and spaces that end it. A path that begins with `\\?\` is
/// taken as written.
oxa::types::wstring_t FormUserPath(std::wstring_view path);

/// `FormUserPath` against the current folder (or the current drive's) of this moment.
oxa::types::wstring_t GetFullPath(std::wstring_view path);

/// `C:\a` gives `\??\C:\a`. A path that is an NT path already throws `result::InvalidPathName`.
oxa::types::wstring_t DosPath2NtPath(const wchar_t* dosPath);

/// `NtCreateFile` of `name` in the folder `folder`, or of a full native name when `folder` is null. Only the handle of
/// a success is written.
NTSTATUS CreateFileInFolder(HANDLE& file, HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG share,
                            ULONG disposition, ULONG options, ULONG attributes = 0,
                            const SECURITY_ATTRIBUTES* security = nullptr) noexcept;

/// The rename of an open file to the name `name` in the folder `folder`, or to the full native name `name` when
/// `folder` is null. Of a name without a backslash and no folder, Windows makes a name in the file's own folder. Made
/// before it is needed, it gives the name without taking memory.
class RenameInformation {
public:
    RenameInformation(HANDLE folder, std::wstring_view name, bool replace);

    NTSTATUS Apply(HANDLE file) const noexcept;

private:
    std::vector<uint8_t> m_record;
};

inline NTSTATUS RenameFile(HANDLE file, HANDLE folder, std::wstring_view name, bool replace) {
    return RenameInformation(folder, name, replace).Apply(file);
}

/// What tells a file from every other: the serial number of its volume and its number there, whatever names lead to it.
struct FileIdentity {
    DWORD volume = 0;
    uint64_t number = 0;
    DWORD attributes = 0;
    /// The names that lead to it: more than one for a file with hard links.
    DWORD links = 1;

    bool IsFolder() const noexcept { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsSameFile(const FileIdentity& other) const noexcept {
        return volume == other.volume && number == other.number;
    }
};

/// The handle needs FILE_READ_ATTRIBUTES.
FileIdentity IdentifyFile(HANDLE file);

/// Empty for an object without a name.
oxa::types::wstring_t GetKernelObjectName(HANDLE handle);

/// Throws `result::NotFound` when the volume has no such file.
oxa::types::wstring_t GetKernelNameByFileId(HANDLE volume, const FileID& id);

/// For a file that need not exist: the kernel name of the nearest folder that does, and then the rest of the path, all
/// of it as `FormUserPath` forms it. Throws `result::InvalidPathName` when not even the path's root can be opened.
oxa::types::wstring_t UserPath2KernelPath(const oxa::types::wstring_t& userPath, IFileNameMapper* mapper);

/// A new UUID between two texts, either of which may be null.
oxa::types::wstring_t MakeUniqueName(const wchar_t* prefix, const wchar_t* suffix);

void QueryBasicInformation(HANDLE file, NT_FILE_BASIC_INFORMATION& information);
void SetBasicInformation(HANDLE file, const NT_FILE_BASIC_INFORMATION& information);

/// Both return whether the file system did it.
bool GetCompression(HANDLE file, uint16_t& state) noexcept;
bool SetCompression(HANDLE file, uint16_t state) noexcept;

} // namespace zorv
