#include "encryption/fde_protection.h"

#include "driver_client/encryption_requests.h"

namespace zorv::encryption {

ResultCode FdeProtection::FinalConstruct() {
    return Boundary([&] { m_connection = GetDriverConnection(Locator()); });
}

ResultCode OXA_CALL FdeProtection::DisableForVolume(const wchar_t* volumeName) {
    return Boundary([&] { ThrowIfFailed(QRT_FdeDisableForVolume(ContextOf(*m_connection), volumeName)); });
}

ResultCode OXA_CALL FdeProtection::EnableForVolume(const wchar_t* volumeName) {
    return Boundary([&] { ThrowIfFailed(QRT_FdeEnableForVolume(ContextOf(*m_connection), volumeName)); });
}

} // namespace zorv::encryption
