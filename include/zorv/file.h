#pragma once

// A file is handed out as `oxa::IIO`; query it for the interfaces below. An operation that a file does not have answers
// `result::NotSupported`, and a failure leaves the out arguments as they were.

#include <oxa/rtl/io.h>
#include <oxa/rtl/string.h>
#include <oxa/rtl/types.h>
#include <zorv/result.h>

namespace zorv {

struct IEvent085;

/// The driver's identity of a file.
struct FileID {
    uint32_t volume = 0;
    /// The reference that opens the file on its volume, low word first.
    uint32_t reference[2] = {};

    bool operator==(const FileID&) const = default;
};
static_assert(sizeof(FileID) == 12);

/// The driver's record of a file in its change database.
struct FileChangeInfo {
    FileID id;
    uint32_t driverWord = 0;

    bool operator==(const FileChangeInfo&) const = default;
};
static_assert(sizeof(FileChangeInfo) == 16);

struct IFileProperties : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x79e672f8;
    /// In user form. A locked file gives the kernel form, and so does the file of an event that has no user form.
    virtual ResultCode OXA_CALL GetPath(oxa::types::wstring_t& path) const = 0;
    /// The FILE_ATTRIBUTE_ bits of Windows.
    virtual ResultCode OXA_CALL GetAttributes(uint32_t& attributes) const = 0;
    virtual ResultCode OXA_CALL GetCreationTime(oxa::datetime_t& time) const = 0;
    virtual ResultCode OXA_CALL GetLastWriteTime(oxa::datetime_t& time) const = 0;
    virtual ResultCode OXA_CALL GetLastAccessTime(oxa::datetime_t& time) const = 0;
    virtual ResultCode OXA_CALL GetSize(uint64_t& size) const = 0;
    virtual ResultCode OXA_CALL SetAttributes(uint32_t attributes) = 0;
    virtual ResultCode OXA_CALL SetCreationTime(const oxa::datetime_t& time) = 0;
    virtual ResultCode OXA_CALL SetLastWriteTime(const oxa::datetime_t& time) = 0;
    virtual ResultCode OXA_CALL SetLastAccessTime(const oxa::datetime_t& time) = 0;
};

/// The files that the driver serves have one mode, `file_mode::Default`.
struct IFileMode : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xb9a5309b;
    virtual ResultCode OXA_CALL GetMode(uint32_t& mode) = 0;
    virtual ResultCode OXA_CALL SetMode(uint32_t mode) = 0;
    virtual ResultCode OXA_CALL GetSupportedModes(uint32_t& modes) = 0;
};

namespace file_mode {
constexpr uint32_t Default = 1;
} // namespace file_mode

struct IFileIdProvider : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x65fa5134;
    virtual ResultCode OXA_CALL GetFileID(FileID& id) const = 0;
};

struct IFileChangeInfoProvider : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xbe2f52e6;
    /// The driver's state of the file makes the result 0, `result::False` or `result::NotSupported`. All three fill
    /// the record.
    virtual ResultCode OXA_CALL GetFileChangeInfo(FileChangeInfo& info) = 0;
};

namespace untrusted_source_status {
enum Enum : uint32_t {
    NotFlagged = 0,
    UntrustedSource = 1,
};
} // namespace untrusted_source_status

namespace trusted_file_status {
enum Enum : uint32_t {
    NotTrusted = 0,
    Trusted = 1,
};
} // namespace trusted_file_status

/// Two bits that the driver keeps for each file. Any status other than 1 clears its bit.
struct IFileTrustStatus : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xa8b20c29;
    using SourceStatus = oxa::enum_value_t<untrusted_source_status::Enum>;
    using TrustedStatus = oxa::enum_value_t<trusted_file_status::Enum>;
    virtual ResultCode OXA_CALL GetUntrustedSourceStatus(SourceStatus& status) const = 0;
    virtual ResultCode OXA_CALL SetUntrustedSourceStatus(SourceStatus status) = 0;
    virtual ResultCode OXA_CALL GetTrustedStatus(TrustedStatus& status) const = 0;
    virtual ResultCode OXA_CALL SetTrustedStatus(TrustedStatus status) = 0;
};

struct IFileHash : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x27dec5a1;
    /// The file of a blocking event has none.
    virtual ResultCode OXA_CALL GetMD5(oxa::hash::md5_t& digest) const = 0;
};

/// The low half of the driver's status word of a file, the trust and whitelist bits included.
struct IFileFlags : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x0c2cfb95;
    virtual ResultCode OXA_CALL GetFlags(uint32_t& flags) const = 0;
    /// A bit that is named in both ends up set.
    virtual ResultCode OXA_CALL UpdateFlags(uint32_t set, uint32_t clear) = 0;
};

/// Two bits whose meaning is between the driver and the client.
namespace file_whitelist_status {
enum Enum : uint32_t {
    Status0 = 0,
    Status1 = 1,
    Status2 = 2,
    Status3 = 3,
};
} // namespace file_whitelist_status

struct IFileWhitelistStatus : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x325f5a1b;
    using Status = oxa::enum_value_t<file_whitelist_status::Enum>;
    virtual ResultCode OXA_CALL GetStatus(Status& status) const = 0;
    virtual ResultCode OXA_CALL SetStatus(Status status) = 0;
};

/// What `IFileFactory::OpenFileByKernelName` opens a file for.
namespace open_flag {
constexpr uint32_t ReadData = 0x1;
constexpr uint32_t ReadAttributes = 0x2;
} // namespace open_flag

/// Opens files for reading through the driver, without a handle in this process (`class_id::FileFactory`). The files
/// have every interface above. Any thread may call it.
struct IFileFactory : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x5e5d84c0;
    /// The four words are ignored: the file must exist, and is opened for reading.
    virtual ResultCode OXA_CALL CreateFileW(const wchar_t* userName, uint32_t access, uint32_t share,
                                            uint32_t disposition, uint32_t flags, oxa::IIO** file) = 0;
    /// The file of an event of this library; `flags` is ignored. That of a blocking event is the one that the driver
    /// holds until the verdict; that of any other event is opened anew by its name.
    virtual ResultCode OXA_CALL OpenFile(IEvent085* event, uint32_t flags, oxa::IIO** file) = 0;
    virtual ResultCode OXA_CALL OpenFileByKernelName(const wchar_t* kernelName, uint32_t flags, oxa::IIO** file) = 0;
};

// The same operations under the factory's other two ids.

struct IFileFactory2 : IFileFactory {
    static constexpr oxa::InterfaceId Id = 0xad5668b3;
};

struct IFileFactory3 : IFileFactory2 {
    static constexpr oxa::InterfaceId Id = 0x48100a53;
};

/// The identity of a file that the library has not opened (`class_id::FileIdReader`). Any thread may call it.
struct IFileIdReader : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x0a4c6c0c;
    /// A path that cannot be opened, a folder's too, gives `result::InvalidArgument`.
    virtual ResultCode OXA_CALL GetFileIDByPath(const wchar_t* path, FileID& id) = 0;
    /// Tries the object's `IFileIdProvider`, then its properties, then the driver with its native handle.
    /// `result::NotMatched` when none of them gives an identity.
    virtual ResultCode OXA_CALL GetFileIDByIO(oxa::IIO* file, FileID& id) = 0;
};

} // namespace zorv
