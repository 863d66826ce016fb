#pragma once

#include "utils/component.h"

#include <zorv/device.h>

namespace zorv::device {

class DiskManager : public Component<IDiskManager> {
public:
    using Component::Component;
    ResultCode FinalConstruct();

    ResultCode OXA_CALL GetDiskEnumerator(IDiskEnumerator** enumerator) override;
    ResultCode OXA_CALL GetDiskByInstancePath(const wchar_t* instancePath, IDisk** disk) override;
    ResultCode OXA_CALL GetDiskByKernelPath(const wchar_t* volumePath, IDisk** disk) override;
    ResultCode OXA_CALL GetSystemBootDisk(IDisk** disk) override;
    ResultCode OXA_CALL GetSystemRootDisk(IDisk** disk) override;

private:
    oxa::objptr_t<IDisk> CreateDiskForInstanceId(const wchar_t* instanceId) const;
    oxa::objptr_t<IDisk> CreateDiskForVolumePath(const std::wstring& volumePath) const;

    oxa::objptr_t<IDeviceManager> m_deviceManager;
};

} // namespace zorv::device
