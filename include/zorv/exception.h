#pragma once

#include <oxa/rtl/exception_message.h>

namespace zorv {

/// The library's usual error: `throw ZorvppException(code) << "size = " << size;`. It never leaves an interface.
class ZorvppException : public oxa::DetailedException {
public:
    using DetailedException::DetailedException;
    oxa::Exception* Clone() const override { return new ZorvppException(*this); }
};

} // namespace zorv

namespace system_interceptors {

/// The same for the driver connection and the process manager.
class ZorvppException : public oxa::DetailedException {
public:
    using DetailedException::DetailedException;
    oxa::Exception* Clone() const override { return new ZorvppException(*this); }
};

} // namespace system_interceptors
