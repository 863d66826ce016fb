#pragma once

#include "utils/component.h"

#include <zorv/file.h>

namespace zorv {

class FileFactory : public Component<oxa::Generations<IFileFactory3, IFileFactory2, IFileFactory>> {
public:
    using Component::Component;

    ResultCode OXA_CALL CreateFileW(const wchar_t* userName, uint32_t access, uint32_t share, uint32_t disposition,
                                    uint32_t flags, oxa::IIO** file) override;
    ResultCode OXA_CALL OpenFile(IEvent085* event, uint32_t flags, oxa::IIO** file) override;
    ResultCode OXA_CALL OpenFileByKernelName(const wchar_t* kernelName, uint32_t flags, oxa::IIO** file) override;

private:
    oxa::objptr_t<oxa::IIO> CreateAndInitEventFileIo(IEvent085& event) const;
};

} // namespace zorv
