#pragma once

#include "files/file_change_record.h"
#include "utils/component.h"

namespace zorv {

/// A file that the driver holds and the library can only read. It has the position and the meaning of the status word;
/// a derived class says how the driver is asked.
class DriverFileIo : public Component<oxa::IIO, IFileProperties, IFileMode, IFileIdProvider, IFileChangeInfoProvider,
                                      IFileTrustStatus, IFileHash, IFileFlags, IFileWhitelistStatus> {
public:
    using Component::Component;

    ResultCode OXA_CALL Read(void* buffer, uint32_t size, uint32_t& read) final;
    /// An unknown origin is refused with `result::InvalidArgument` and the position stays, by the direct file too. That
    /// departs on purpose from a direct file that answers 0 and does not move: a seek that went nowhere is no success.
    ResultCode OXA_CALL Seek(oxa::SeekOrigin origin, int64_t offset, uint64_t* position) final;
    ResultCode OXA_CALL GetPosition(uint64_t& position) final;
    ResultCode OXA_CALL GetSize(uint64_t& size) final { return QuerySize(size); }
    ResultCode OXA_CALL GetSize(uint64_t& size) const final { return QuerySize(size); }

    ResultCode OXA_CALL Write(const void*, uint32_t, uint32_t&) final { return result::NotSupported; }
    ResultCode OXA_CALL SetSize(uint64_t) final { return result::NotSupported; }
    ResultCode OXA_CALL Flush() final { return result::NotSupported; }
    ResultCode OXA_CALL SetAttributes(uint32_t) final { return result::NotSupported; }
    ResultCode OXA_CALL SetCreationTime(const oxa::datetime_t&) final { return result::NotSupported; }
    ResultCode OXA_CALL SetLastWriteTime(const oxa::datetime_t&) final { return result::NotSupported; }
    ResultCode OXA_CALL SetLastAccessTime(const oxa::datetime_t&) final { return result::NotSupported; }

    ResultCode OXA_CALL GetMode(uint32_t& mode) final;
    ResultCode OXA_CALL SetMode(uint32_t mode) final;
    ResultCode OXA_CALL GetSupportedModes(uint32_t& modes) final { return GetMode(modes); }

    ResultCode OXA_CALL GetFileChangeInfo(FileChangeInfo& info) final;

    ResultCode OXA_CALL GetUntrustedSourceStatus(SourceStatus& status) const final;
    ResultCode OXA_CALL SetUntrustedSourceStatus(SourceStatus status) final;
    ResultCode OXA_CALL GetTrustedStatus(TrustedStatus& status) const final;
    ResultCode OXA_CALL SetTrustedStatus(TrustedStatus status) final;

    ResultCode OXA_CALL GetFlags(uint32_t& flags) const final;
    ResultCode OXA_CALL UpdateFlags(uint32_t set, uint32_t clear) final;

    ResultCode OXA_CALL GetStatus(Status& status) const final;
    ResultCode OXA_CALL SetStatus(Status status) final;

protected:
    /// The interface that the status word is wanted for. The requests for an event's file differ by it.
    enum class StatusUse { Trust, Flags };

    // Both trace their failures. `size` of a read is what is asked for, and after a success the driver's count.
    virtual ResultCode ReadAt(uint64_t offset, void* buffer, uint32_t& size) const noexcept = 0;
    virtual ResultCode QuerySize(uint64_t& size) const noexcept = 0;

    virtual HRESULT QueryChangeRecord(uint32_t* flags, qrt::FileChangeRecord* record) const noexcept = 0;
    virtual HRESULT QueryStatusWord(StatusUse use, uint64_t* word) const noexcept = 0;
    virtual HRESULT UpdateStatusWord(StatusUse use, uint64_t mask, uint64_t bits) const noexcept = 0;

    /// Whether a move from the current position or from the end may go below 0.
    virtual bool MaySeekBeforeStart() const noexcept = 0;

private:
    uint64_t GetStatusWord(StatusUse use) const;
    void SetTrustBit(uint64_t bit, uint32_t status) const;

    uint64_t m_position = 0;
};

} // namespace zorv
