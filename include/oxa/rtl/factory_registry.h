#pragma once

#include <oxa/rtl/module.h>

namespace oxa {

/// A service of the host: the factories of its own classes.
struct IObjectFactoryRegistry : IObject {
    static constexpr InterfaceId Id = 0x0ff1d94d;
    /// The host's own slots; a module never calls them.
    virtual void OXA_CALL Reserved3() = 0;
    virtual void OXA_CALL Reserved4() = 0;
    virtual ResultCode OXA_CALL GetObjectFactory(ClassId classId, IObjectFactory** factory) = 0;
};

} // namespace oxa
