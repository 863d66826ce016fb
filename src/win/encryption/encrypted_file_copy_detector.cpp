#include "encryption/encrypted_file_copy_detector.h"

namespace zorv::encryption {

bool EncryptedFileCopyDetector::IsCopy(const FunctionID& function) noexcept {
    constexpr uint32_t EncryptionHookId = 22;
    constexpr uint32_t CopyMajor = 1;

    return function.hookId == EncryptionHookId && function.major == CopyMajor;
}

ResultCode OXA_CALL EncryptedFileCopyDetector::GetSourceInfo(EncryptedFileSourceInfo& info) {
    return Boundary([&] {
        std::wstring source = oxa::ReadCountedText(Parameter(param_id::UserFirstExtraName));
        if (source.ends_with(L'\0'))
            source.pop_back();
        info.source.assign(source);
    });
}

ResultCode OXA_CALL EncryptedFileCopyDetector::DecryptDestination() {
    return ReportIfFailed(QRT_DecryptCopyDestination(Context()));
}

ResultCode OXA_CALL EncryptedFileCopyDetector::GetDestinationStatus(Status& status, FailureReason& reason) {
    return Boundary([&] {
        const oxa::ByteView parameter = Parameter(param_id::EncryptionFailureReason);
        const auto value = oxa::ReadAt<encryption_failure_reason::Enum>(parameter);
        if (!value)
            throw ZorvppException(result::Unexpected) << "failure reason size = " << parameter.size();
        reason = *value;
        status = *value == encryption_failure_reason::None ? encryption_status::Status2 : encryption_status::Status1;
    });
}

oxa::ByteView EncryptedFileCopyDetector::Parameter(uint32_t id) const {
    const void* value = nullptr;
    uint32_t size = 0;
    ThrowIfError(Event().GetParam(id, value, size), "Failed to obtain parameter from event object");
    return oxa::ViewBytes(value, value ? size : 0);
}

} // namespace zorv::encryption
