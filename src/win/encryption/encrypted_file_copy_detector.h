#pragma once

#include "encryption/encrypted_file_from_event.h"

namespace zorv::encryption {

/// The file of an event that reports the copying of an encrypted file.
class EncryptedFileCopyDetector
    : public EncryptedFileFromEventBase<oxa::Generations<IEncryptedFileCopyDetector, IEncryptedFile>> {
public:
    static bool IsCopy(const FunctionID& function) noexcept;

    using EncryptedFileFromEventBase::EncryptedFileFromEventBase;

    ResultCode OXA_CALL GetSourceInfo(EncryptedFileSourceInfo& info) override;
    ResultCode OXA_CALL DecryptDestination() override;
    ResultCode OXA_CALL GetDestinationStatus(Status& status, FailureReason& reason) override;

private:
    oxa::ByteView Parameter(uint32_t id) const;
};

} // namespace zorv::encryption
