#include "driver_connection/bsod_assert.h"

#include "utils/driver_component.h"
#include "utils/reg_crash_control_wrapper.h"

namespace zorv {

ResultCode OXA_CALL BsodAssertImpl::EnableBsodAsserts() {
    if (m_enabled)
        return result::Ok;
    const ResultCode code = Boundary([&] {
        CrashControlKey().EnableCrashDump();
        m_enabled = true;
    });
    return Failed(code) ? result::Unspecified : result::Ok;
}

ResultCode OXA_CALL BsodAssertImpl::GenerateBsod() {
    if (!m_enabled)
        return result::Ok;
    // The driver has no request that stops the system, so this only establishes that it could be reached.
    return Boundary([&] { ContextOf(*GetDriverConnection(Locator())); });
}

} // namespace zorv
