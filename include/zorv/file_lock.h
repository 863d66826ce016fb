#pragma once

// Locks on file names in the driver, and the files that are opened through them.

#include <zorv/file.h>

#include <windows.h>

namespace zorv {

/// One data stream of a file, as it was when it was listed.
struct IFileStream : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x235bd729;
    /// As Windows lists it: `::$DATA`, `:log:$DATA`.
    virtual ResultCode OXA_CALL GetStreamName(oxa::types::wstring_t& name) const = 0;
    virtual ResultCode OXA_CALL GetStreamSize(uint64_t& size) = 0;
};

/// Keeps its file open. For one thread at a time.
struct IFileStreamEnumerator : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x63799eda;
    /// `result::False` at the end. A listing that is damaged gives `result::Unexpected`, which ends the walk.
    virtual ResultCode OXA_CALL Next(IFileStream** stream) = 0;
    /// Lists the streams anew. A failure ends the walk.
    virtual ResultCode OXA_CALL Reset() = 0;
};

/// A file that a lock has opened. It also has `IFileHandle`, `IFileIdProvider`, `IFileProperties` and
/// `IFileTrustStatus`, and may outlive the lock.
struct IFileIoInternal : oxa::IIO {
    static constexpr oxa::InterfaceId Id = 0xf22888bc;
    /// The file goes when its last handle is closed. It stops being read-only even if it cannot be deleted.
    virtual ResultCode OXA_CALL Delete() = 0;
    /// `name` is a DOS path, a kernel or NT path, or a bare name in the file's own folder. A DOS path or a bare name is
    /// given as Windows forms it: `b.txt.` renames to `b.txt`.
    virtual ResultCode OXA_CALL RenameTo(const wchar_t* name, bool replace) = 0;
    /// The enumerator is empty on a file system without streams.
    virtual ResultCode OXA_CALL CreateStreamEnumerator(IFileStreamEnumerator** enumerator) = 0;
};

struct IFileHandle : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xece3a3b6;
    /// The handle stays the file's.
    virtual ResultCode OXA_CALL GetHandle(HANDLE& handle) = 0;
};

/// The driver holds the name locked until the last reference is released. Any thread may call it.
///
/// Files are opened with the words of `oxa/rtl/io.h`. That takes a token that holds SeSecurityPrivilege and
/// SeRestorePrivilege. Renaming an open file takes `io_access::Delete`.
///
/// Every operation acts on the file that was locked, in the folder that was locked: it opens that folder again and
/// creates, opens and renames relative to it. When a junction or a link on the way now leads to another folder, the
/// operation changes nothing and fails with `result::NotMatched`.
///
/// An exchange is three renames through a temporary name, none of which replaces a file or fails for want of memory.
/// When one fails, those before it are undone as far as that is possible; the trace names a file that is left under
/// the temporary name.
struct IFileLock : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x71e93c17;
    virtual ResultCode OXA_CALL CreateLockedFile(uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags,
                                                 oxa::IIO** file) = 0;
    /// `stream` begins with its colon and holds no separator, else `result::InvalidArgument`. Null or empty opens the
    /// file itself.
    virtual ResultCode OXA_CALL CreateStreamForLockedFile(const wchar_t* stream, uint32_t access, uint32_t share,
                                                          uint32_t disposition, uint32_t flags, oxa::IIO** file) = 0;
    /// Creates the file, which must not exist, with the times, attributes, security and compression of
    /// `templateFile`, which has `IFileHandle`.
    virtual ResultCode OXA_CALL CreateLockedFileWithTemplate(uint32_t access, uint32_t share, oxa::IIO* templateFile,
                                                             oxa::IIO** file) = 0;
    /// `source`, which a lock has opened, takes the locked name; a file of that name is lost. A folder is
    /// `result::InvalidArgument`.
    virtual ResultCode OXA_CALL ReplaceWithFile(oxa::IIO* source) = 0;
    /// The same for a file on the same volume that is not open.
    virtual ResultCode OXA_CALL ReplaceWithPath(const wchar_t* source) = 0;
    /// `original`, the open file of the locked name, and `target` swap their names and stay open. An `original` that
    /// is not the file at the locked name (a hard link of it is another name), or a `target` that is it or a folder,
    /// is `result::InvalidArgument`, and nothing moves; files are told apart by their identity, not by the text of
    /// their names.
    virtual ResultCode OXA_CALL ExchangeWithFile(oxa::IIO* original, oxa::IIO* target) = 0;
    /// The target must exist. When no file has the locked name, the target only moves there.
    virtual ResultCode OXA_CALL ExchangeWithPath(const wchar_t* target) = 0;

    ResultCode ReplaceWith(oxa::IIO* source) { return ReplaceWithFile(source); }
    ResultCode ReplaceWith(const wchar_t* source) { return ReplaceWithPath(source); }
    ResultCode ExchangeWith(oxa::IIO* original, oxa::IIO* target) { return ExchangeWithFile(original, target); }
    ResultCode ExchangeWith(const wchar_t* target) { return ExchangeWithPath(target); }
};

/// `class_id::FileLockManager`. It needs the file name mapper in its locator. Any thread may call it.
struct IFileLockManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x121f1be4;
    /// A relative path is taken against the current folder of this call, and the lock keeps the file that it found.
    /// The name is locked as Windows forms it (`a.` and `a ` lock `a`), unless it begins with `\\?\`, which Windows
    /// takes as written. The file need not exist, but then the path must name its folder once `.` and `..` are
    /// resolved: a missing `new.txt`, `.\new.txt` or `C:new.txt` is `result::InvalidPathName`. The driver decides
    /// whether a name can be locked twice.
    virtual ResultCode OXA_CALL LockFile(const wchar_t* path, IFileLock** lock) = 0;
};

} // namespace zorv
