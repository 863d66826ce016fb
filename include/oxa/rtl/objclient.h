#pragma once

// Getting at the interfaces of services and of other objects.

#include <oxa/rtl/exception.h>
#include <oxa/rtl/objptr.h>

namespace oxa {

template <class Interface>
ResultCode GetService(IServiceLocator* locator, objptr_t<Interface>& service) {
    return locator->GetService(Interface::Id, 0, service.put_void());
}

/// Throws `SystemException` with the locator's code.
template <class Interface>
objptr_t<Interface> GetServiceOrThrow(IServiceLocator* locator,
                                      std::source_location where = std::source_location::current()) {
    objptr_t<Interface> service;
    if (const ResultCode code = GetService(locator, service); Failed(code))
        throw SystemException(code, L"Can't get interface", where);
    return service;
}

/// A null source succeeds and leaves `target` empty.
template <class Interface, class Source>
ResultCode TryQueryInterface(Source* source, objptr_t<Interface>& target) {
    target.reset();
    return source ? source->QueryInterface(Interface::Id, target.put_void()) : result::Ok;
}

/// A null source gives an empty holder; one that lacks the interface throws `BadQueryInterfaceException`.
template <class Interface, class Source>
objptr_t<Interface> query_interface_cast(Source* source, std::source_location where = std::source_location::current()) {
    objptr_t<Interface> target;
    if (const ResultCode code = TryQueryInterface(source, target); Failed(code))
        throw BadQueryInterfaceException(code, L"oxa::query_interface_cast", where);
    return target;
}

template <class Interface, class Source>
objptr_t<Interface> query_interface_cast(const objptr_t<Source>& source,
                                         std::source_location where = std::source_location::current()) {
    return query_interface_cast<Interface>(source.get(), where);
}

/// As `query_interface_cast`, but a null source throws too.
template <class Interface, class Source>
objptr_t<Interface> QueryInterface(Source* source, std::source_location where = std::source_location::current()) {
    if (!source)
        throw BadQueryInterfaceException(result::InterfaceNotSupported, L"oxa::QueryInterface", where);
    return query_interface_cast<Interface>(source, where);
}

} // namespace oxa
