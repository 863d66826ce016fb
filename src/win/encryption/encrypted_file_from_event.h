#pragma once

#include "encryption/encrypted_file_base.h"

namespace zorv::encryption {

/// The file of a blocking event.
template <class Interface>
class EncryptedFileFromEventBase : public EncryptedFileBase<Interface> {
public:
    EncryptedFileFromEventBase(oxa::IServiceLocator* locator, IEvent089& event)
        : EncryptedFileBase<Interface>(locator), m_event(&event) {}

    ResultCode OXA_CALL GetMetaInfo(oxa::types::vector_t<uint8_t>& metaInfo) override {
        metaInfo.clear();
        return this->ReportIfFailed(QRT_GetEventFileEncryptionMetaInfo(this->Context()));
    }

    ResultCode OXA_CALL UpdateMetaInfo(const ByteRange&) override {
        return this->ReportIfFailed(QRT_UpdateEventFileEncryptionMetaInfo(this->Context()));
    }

    ResultCode OXA_CALL ApplyEncryptionKey(const ByteRange& key, Status status) override {
        return this->SetEncryptionKey(key, {}, status);
    }

protected:
    const IEvent089& Event() const noexcept { return *m_event; }

private:
    oxa::objptr_t<IEvent089> m_event;
};

} // namespace zorv::encryption
