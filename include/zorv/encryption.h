#pragma once

// The driver's encryption of files and volumes. Any thread may call these interfaces.

#include <oxa/rtl/io.h>
#include <oxa/rtl/string.h>
#include <oxa/rtl/types.h>
#include <oxa/rtl/vector.h>
#include <zorv/event.h>

namespace zorv::encryption {

// The driver gives the values their meaning.

namespace encryption_status {
enum Enum : uint32_t { Status1 = 1, Status2 = 2 };
}

namespace encryption_failure_reason {
enum Enum : uint32_t { None = 0 };
}

using Status = oxa::enum_value_t<encryption_status::Enum>;
using FailureReason = oxa::enum_value_t<encryption_failure_reason::Enum>;
using ByteRange = oxa::types::range_t<const uint8_t>;

struct EncryptedFileSourceInfo {
    oxa::types::wstring_t source;
};
static_assert(sizeof(EncryptedFileSourceInfo) == sizeof(oxa::types::wstring_t));

/// The encryption state of one file. It keeps the file or the event that it was made from.
///
/// The driver serves only the meta information, and only of an open file. Every other operation answers
/// `result::Unspecified`; no key is read, kept or sent.
struct IEncryptedFile : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xe99ba3ed;
    virtual ResultCode OXA_CALL SetEncryptionKey(const ByteRange& firstKey, const ByteRange& secondKey,
                                                 Status status) = 0;
    /// `result::NotFound` for a file that has none. Every failure leaves `metaInfo` empty.
    virtual ResultCode OXA_CALL GetMetaInfo(oxa::types::vector_t<uint8_t>& metaInfo) = 0;
    /// Replaces it: `result::NotFound` for a file that has none. The range must not be empty.
    virtual ResultCode OXA_CALL UpdateMetaInfo(const ByteRange& metaInfo) = 0;
    virtual ResultCode OXA_CALL GetFileStatus(Status& status) = 0;
    virtual ResultCode OXA_CALL ApplyEncryptionKey(const ByteRange& key, Status status) = 0;
};

/// The destination of a copy of an encrypted file, which the driver reports with hook 22 and major code 1.
/// A failure writes nothing.
struct IEncryptedFileCopyDetector : IEncryptedFile {
    static constexpr oxa::InterfaceId Id = 0xd70b4cc0;
    virtual ResultCode OXA_CALL GetSourceInfo(EncryptedFileSourceInfo& info) = 0;
    /// Answers `result::Unspecified`.
    virtual ResultCode OXA_CALL DecryptDestination() = 0;
    /// `Status2` when the driver names no reason for a failure, else `Status1`.
    virtual ResultCode OXA_CALL GetDestinationStatus(Status& status, FailureReason& reason) = 0;
};

/// `class_id::EncryptedFileFactory`. The out argument is written on success only.
struct IEncryptedFileFactory : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xc4d59b41;
    /// `file` has `IFileHandle`, as those that a lock opens do.
    virtual ResultCode OXA_CALL CreateEncryptedFileFromIo(oxa::IIO* file, IEncryptedFile** encrypted) const = 0;
    /// An event that is not blocking gives `result::Unexpected`. For a copy, the object is also an
    /// `IEncryptedFileCopyDetector`.
    virtual ResultCode OXA_CALL CreateEncryptedFileFromEvent(IEvent089* event, IEncryptedFile** encrypted) const = 0;
};

/// `class_id::FdeProtection`: the protection of a volume's full-disk encryption. The name goes to the driver as it is,
/// and has at most 259 characters.
struct IFdeProtection : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x6e48e5c7;
    virtual ResultCode OXA_CALL DisableForVolume(const wchar_t* volumeName) = 0;
    virtual ResultCode OXA_CALL EnableForVolume(const wchar_t* volumeName) = 0;
};

/// `class_id::EncryptionLibrary`: two requests without arguments, whose meaning is the driver's.
struct IEncryptionLibrary : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x01101922;
    virtual ResultCode OXA_CALL SendRequest648() = 0;
    virtual ResultCode OXA_CALL SendRequest649() = 0;
};

/// `class_id::EncryptedFileAccessModeManager`. It needs the process tools in its locator.
struct IEncryptedFileAccessModeManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xcc2416d8;
    /// The process flag that holds the mode.
    static constexpr uint32_t ProcessFlag = 0x1000;
    /// Mode 0 puts the flag into the first mask of `IProcessTools::UpdateFlags`, mode 1 into the second, and any other
    /// mode into neither.
    virtual ResultCode OXA_CALL SetAccessMode(const uint32_t& pid, const uint32_t& mode) = 0;
};

} // namespace zorv::encryption
