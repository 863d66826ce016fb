#pragma once

#include <oxa/rtl/objclient.h>

namespace oxa {

/// Refers to a service of the host without keeping it alive, which breaks cycles between services.
template <class Interface>
class weak_service_ptr {
public:
    /// Throws `SystemException` when the host gives no weak reference.
    explicit weak_service_ptr(IServiceLocator* locator) {
        objptr_t<IObjectProvider> provider;
        ResultCode code = GetService(locator, provider);
        if (Succeeded(code))
            code = provider->GetWeakReference(Interface::Id, 0, m_reference.put(), 0);
        if (Failed(code))
            throw SystemException(code, L"Can't create weak ptr");
    }

    /// Fails when the service is gone.
    ResultCode lock(objptr_t<Interface>& service) const { return m_reference->Lock(service.put_void()); }

private:
    objptr_t<IWeakReference> m_reference;
};

} // namespace oxa
