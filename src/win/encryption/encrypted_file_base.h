#pragma once

#include "driver_client/encryption_requests.h"
#include "utils/driver_component.h"

#include <zorv/encryption.h>

namespace zorv::encryption {

/// The operations that are the same for an open file and for the file of an event.
template <class Interface>
class EncryptedFileBase : public DriverComponent<Interface> {
public:
    using DriverComponent<Interface>::DriverComponent;

    ResultCode OXA_CALL SetEncryptionKey(const ByteRange&, const ByteRange&, Status) override {
        return this->ReportIfFailed(QRT_SetFileEncryptedStateEx(this->Context()), "QRT_SetFileEncryptedStateEx failed");
    }

    ResultCode OXA_CALL GetFileStatus(Status&) override {
        return this->ReportIfFailed(QRT_GetFileEncryptedState(this->Context()));
    }
};

} // namespace zorv::encryption
