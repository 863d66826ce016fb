#pragma once

#include <zorv/result.h>

namespace zorv {

/// What events need of the dynamic hooks. The driver knows a hooked service by a minor code, clients by a service id.
class IServiceIdMap {
public:
    virtual ResultCode getServiceIdByFunctionMi(uint32_t functionMi, uint32_t& serviceId) = 0;

protected:
    ~IServiceIdMap() = default;
};

} // namespace zorv
