#include "encryption/encryption_library.h"

#include "driver_client/encryption_requests.h"

namespace zorv::encryption {

ResultCode OXA_CALL EncryptionLibrary::SendRequest648() {
    return ReportIfFailed(QRT_Request648(Context()));
}

ResultCode OXA_CALL EncryptionLibrary::SendRequest649() {
    return ReportIfFailed(QRT_Request649(Context()));
}

} // namespace zorv::encryption
