#pragma once

#include "encryption/encrypted_file_base.h"

#include <zorv/file_lock.h>

namespace zorv::encryption {

/// An open file, which the driver knows by its handle.
class EncryptedFileFromIo : public EncryptedFileBase<IEncryptedFile> {
public:
    using EncryptedFileBase::EncryptedFileBase;
    /// Throws for a file that gives no handle.
    void Attach(oxa::IIO& file);

    ResultCode OXA_CALL GetMetaInfo(oxa::types::vector_t<uint8_t>& metaInfo) override;
    ResultCode OXA_CALL UpdateMetaInfo(const ByteRange& metaInfo) override;
    ResultCode OXA_CALL ApplyEncryptionKey(const ByteRange& key, Status status) override;

private:
    ResultCode MetaInfoResult(HRESULT hr, const char* notFoundText, Where where = Where::current()) const noexcept;

    oxa::objptr_t<IFileHandle> m_file;
    HANDLE m_handle = INVALID_HANDLE_VALUE; ///< owned by `m_file`
};

} // namespace zorv::encryption
