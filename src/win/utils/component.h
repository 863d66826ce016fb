#pragma once

// The bases of the library's classes.

#include "utils/errors.h"

#include <oxa/rtl/objbase.h>
#include <oxa/rtl/objclient.h>

namespace zorv {

/// The host's services, and error reporting on its tracer. For classes with or without interfaces.
class ServiceUser : public oxa::StoreServiceStrategy {
public:
    using StoreServiceStrategy::StoreServiceStrategy;

protected:
    /// Wraps the body of every interface method that can throw.
    template <class Body>
    ResultCode Boundary(Body&& body, Where where = Where::current()) const noexcept {
        return zorv::Boundary(Tracer(), body, where);
    }

    /// Wraps a method that hands out the object that `make` returns. `out` is checked first, and written on success.
    template <class Interface, class Make>
    ResultCode HandOutObject(Interface** out, Make&& make, Where where = Where::current()) const noexcept {
        if (!out)
            return result::InvalidArgument;
        return Boundary([&] { *out = oxa::objptr_t<Interface>(make()).detach(); }, where);
    }

    /// `return Report(code) << "size = " << size;`
    TracedErrorReport Report(ResultCode code, Where where = Where::current()) const noexcept {
        return {Tracer(), code, where};
    }

    /// `return Report(HResultError(hr) << "appId = " << appId);`
    ResultCode Report(ZorvppException&& error) const noexcept { return TracedErrorReport(Tracer(), std::move(error)); }

    /// 0 for every success; a failure is traced with `text` and mapped.
    ResultCode ReportIfFailed(HResult auto hr, const char* text = nullptr,
                              Where where = Where::current()) const noexcept {
        return SUCCEEDED(hr) ? result::Ok : Report(HResultError(hr, where) << text);
    }
};

/// A class with interfaces. `oxa::Object` adds its count; `oxa::CreateObject` and its kin make one.
template <class... Interfaces>
class Component : public oxa::Implements<Interfaces...>, public ServiceUser {
public:
    using ServiceUser::ServiceUser;
};

/// The body of a getter.
template <class T>
ResultCode HandOut(const T& value, T* out) noexcept {
    if (!out)
        return result::InvalidArgument;
    *out = value;
    return result::Ok;
}

/// A service of the host. Throws `ZorvppException` with the locator's code.
template <class Interface>
oxa::objptr_t<Interface> GetInterface(oxa::IServiceLocator* locator, Where where = Where::current()) {
    oxa::objptr_t<Interface> service;
    if (const ResultCode code = oxa::GetService(locator, service); Failed(code)) {
        throw ZorvppException(code, where)
            << " GetInterface failed. interface uuid = " << Interface::Id << " clsid = " << 0;
    }
    return service;
}

/// A new `T`, whose failure is thrown as a `ZorvppException` that names the interface it was wanted for.
template <class T, class Interface, class... Args>
oxa::objptr_t<T> CreateInstance(oxa::IServiceLocator* locator, Args&&... args) {
    oxa::objptr_t<T> object;
    if (const ResultCode code = oxa::CreateWithFinalConstruct(locator, object, std::forward<Args>(args)...);
        Failed(code))
        throw ZorvppException(code) << " CreateInstance failed. UUID = " << Interface::Id;
    return object;
}

} // namespace zorv
