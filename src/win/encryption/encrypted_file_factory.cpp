#include "encryption/encrypted_file_factory.h"

#include "encryption/encrypted_file_copy_detector.h"
#include "encryption/encrypted_file_from_io.h"

namespace zorv::encryption {

ResultCode OXA_CALL EncryptedFileFactory::CreateEncryptedFileFromIo(oxa::IIO* file, IEncryptedFile** encrypted) const {
    if (!file)
        return result::InvalidArgument;
    return HandOutObject(encrypted, [&] {
        auto created = oxa::CreateObject<EncryptedFileFromIo>(Locator());
        created->Attach(*file);
        return created;
    });
}

ResultCode OXA_CALL EncryptedFileFactory::CreateEncryptedFileFromEvent(IEvent089* event,
                                                                       IEncryptedFile** encrypted) const {
    if (!event)
        return result::InvalidArgument;
    return HandOutObject(encrypted, [&]() -> oxa::objptr_t<IEncryptedFile> {
        FunctionID function;
        ThrowIfError(event->GetFunctionId(function));
        if (!event->IsSynchronous())
            throw ZorvppException(result::Unexpected) << "EncryptedFileFactory doesn't support async events";
        if (EncryptedFileCopyDetector::IsCopy(function))
            return oxa::CreateObject<EncryptedFileCopyDetector>(Locator(), *event);
        return oxa::CreateObject<EncryptedFileFromEventBase<IEncryptedFile>>(Locator(), *event);
    });
}

} // namespace zorv::encryption
