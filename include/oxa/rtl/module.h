#pragma once

// How a host gets objects out of a module.

#include <oxa/rtl/host_services.h>

namespace oxa {

/// Makes the objects of one class. A factory is static: it is not counted and does not keep its module loaded.
struct IObjectFactory : IObject {
    static constexpr InterfaceId Id = 0x80077a33;
    /// The object keeps `locator`. A failure leaves `object` null and nothing alive.
    virtual ResultCode OXA_CALL CreateInstance(IServiceLocator* locator, InterfaceId id, void** object) = 0;
};

} // namespace oxa

extern "C" {

/// An unknown class gives null and `result::NotImplemented`. `reserved` is not read.
oxa::ResultCode OXA_CALL oxaGetObjectFactory(uint32_t reserved, oxa::ClassId classId, oxa::IObjectFactory** factory);

/// 0 when no object of the module is alive, else `result::False`.
oxa::ResultCode OXA_CALL oxaCanUnloadModule();
}
