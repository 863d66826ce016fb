#pragma once

#include "utils/component.h"

#include <zorv/encryption.h>

namespace zorv::encryption {

/// Keeps a process's access mode in its driver flags.
class EncryptedFileAccessModeManager : public Component<IEncryptedFileAccessModeManager> {
public:
    using Component::Component;

    ResultCode OXA_CALL SetAccessMode(const uint32_t& pid, const uint32_t& mode) override;
};

} // namespace zorv::encryption
