#include "encryption/encrypted_file_from_io.h"

#include "driver_client/sized_fetch.h"

namespace zorv::encryption {

void EncryptedFileFromIo::Attach(oxa::IIO& file) {
    m_file = oxa::query_interface_cast<IFileHandle>(&file);
    ThrowIfError(m_file->GetHandle(m_handle));
}

ResultCode OXA_CALL EncryptedFileFromIo::GetMetaInfo(oxa::types::vector_t<uint8_t>& metaInfo) {
    metaInfo.clear();
    const auto read = [&](void* buffer, uint32_t capacity, uint32_t* returned) {
        *returned = capacity;
        return QRT_GetFileEncryptionMetaInfo(Context(), m_handle, buffer, returned);
    };

    qrt::ReplyBytes reply;
    uint32_t size = 0;
    HRESULT hr = read(nullptr, 0, &size);
    if (SUCCEEDED(hr))
        hr = qrt::Fetch(reply, size, read);
    if (FAILED(hr))
        return MetaInfoResult(hr, "GetMetaInfo: Meta info not found");
    return Boundary([&] { metaInfo.assign(reply.View()); });
}

ResultCode OXA_CALL EncryptedFileFromIo::UpdateMetaInfo(const ByteRange& metaInfo) {
    const HRESULT hr =
        QRT_UpdateFileEncryptionMetaInfo(Context(), m_handle, oxa::ViewBytes(metaInfo.begin(), metaInfo.size()));
    return MetaInfoResult(hr, "UpdateMetaInfo: Meta info not found");
}

ResultCode OXA_CALL EncryptedFileFromIo::ApplyEncryptionKey(const ByteRange&, Status) {
    return ReportIfFailed(QRT_SetFileEncryptedState(Context()), "QRT_SetFileEncryptedState failed");
}

/// Most files have no meta information, so that is not reported as an error.
ResultCode EncryptedFileFromIo::MetaInfoResult(HRESULT hr, const char* notFoundText, Where where) const noexcept {
    if (hr != qrt::NotFound)
        return ReportIfFailed(hr, nullptr, where);
    ZORV_TRACE(Warning) << notFoundText;
    return result::NotFound;
}

} // namespace zorv::encryption
