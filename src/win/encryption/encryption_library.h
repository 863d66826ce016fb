#pragma once

#include "utils/driver_component.h"

#include <zorv/encryption.h>

namespace zorv::encryption {

class EncryptionLibrary : public DriverComponent<IEncryptionLibrary> {
public:
    using DriverComponent::DriverComponent;

    ResultCode OXA_CALL SendRequest648() override;
    ResultCode OXA_CALL SendRequest649() override;
};

} // namespace zorv::encryption
