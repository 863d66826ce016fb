#pragma once

#include <oxa/rtl/objclient.h>
#include <zorv/bsod_assert.h>

namespace zorv {

/// Reports a broken channel to the driver to the host's bugcheck-assert service, if it has one.
inline void GenerateBsod(oxa::IServiceLocator* locator) {
    if (oxa::objptr_t<IBsodAssert> service; oxa::Succeeded(oxa::GetService(locator, service)))
        service->GenerateBsod();
}

} // namespace zorv
