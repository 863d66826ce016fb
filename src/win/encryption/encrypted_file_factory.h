#pragma once

#include "utils/component.h"

#include <zorv/encryption.h>

namespace zorv::encryption {

class EncryptedFileFactory : public Component<IEncryptedFileFactory> {
public:
    using Component::Component;

    ResultCode OXA_CALL CreateEncryptedFileFromIo(oxa::IIO* file, IEncryptedFile** encrypted) const override;
    ResultCode OXA_CALL CreateEncryptedFileFromEvent(IEvent089* event, IEncryptedFile** encrypted) const override;
};

} // namespace zorv::encryption
