#pragma once

#include "utils/driver_component.h"

#include <zorv/encryption.h>

namespace zorv::encryption {

/// Switches the driver's protection of a volume's full-disk encryption.
class FdeProtection : public Component<IFdeProtection> {
public:
    using Component::Component;
    ResultCode FinalConstruct();

    ResultCode OXA_CALL DisableForVolume(const wchar_t* volumeName) override;
    ResultCode OXA_CALL EnableForVolume(const wchar_t* volumeName) override;

private:
    oxa::objptr_t<IDriverConnection> m_connection;
};

} // namespace zorv::encryption
