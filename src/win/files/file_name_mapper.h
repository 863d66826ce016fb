#pragma once

#include "files/device_name_cache.h"

#include <zorv/name_mapper.h>

namespace zorv {

class FileNameMapper : public Component<IFileNameMapper, IFileNameMapperInternal> {
public:
    explicit FileNameMapper(oxa::IServiceLocator* locator);
    ~FileNameMapper() { m_devices->Close(); }

    ResultCode OXA_CALL KernelFileName2UserFileName(const wchar_t* kernelName,
                                                    oxa::types::wstring_t& userName) override;
    ResultCode OXA_CALL Reserved() override { return result::NotImplemented; }
    ResultCode OXA_CALL UserFileName2KernelFileName(const wchar_t* userName,
                                                    oxa::types::wstring_t& kernelName) override;

    ResultCode OXA_CALL KernelFileName2UserFileName(NameRange kernelName, NameRange& devicePart,
                                                    oxa::types::wstring_t& userName) override;

private:
    ResultCode ResolveKernelName(std::wstring_view kernelName, std::wstring_view& devicePart,
                                 oxa::types::wstring_t& userName);
    oxa::types::wstring_t PathToOpen(std::wstring_view userName) const;

    const oxa::objptr_t<DeviceNameCache> m_devices;
};

} // namespace zorv
