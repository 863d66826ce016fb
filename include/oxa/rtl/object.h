#pragma once

#include <oxa/rtl/result.h>

/// The calling convention of every interface: the object first, and the caller removes the arguments.
#define OXA_CALL __cdecl

namespace oxa {

using InterfaceId = uint32_t;
using ClassId = uint32_t;

/// The base of every interface. All interfaces of one object share one count, which any thread may change.
///
/// An interface has no destructor slot, and an interface pointer that a method writes to an out argument carries a
/// reference that the caller owns.
struct IObject {
    static constexpr InterfaceId Id = 0;
    /// Returns the new count.
    virtual uint32_t OXA_CALL AddRef() = 0;
    /// Returns the new count. The release that reaches 0 destroys the object on the calling thread.
    virtual uint32_t OXA_CALL Release() = 0;
    /// An id that the object does not answer gives null and `result::InterfaceNotSupported`.
    virtual ResultCode OXA_CALL QueryInterface(InterfaceId id, void** out) = 0;
};

} // namespace oxa
