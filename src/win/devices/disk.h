#pragma once

#include "utils/component.h"

#include <zorv/device.h>

#include <string>

namespace zorv::device {

class Disk : public Component<IDisk> {
public:
    Disk(oxa::IServiceLocator* locator, oxa::objptr_t<IDevice> device)
        : Component(locator), m_device(std::move(device)) {}

    /// Throws `ZorvppException`.
    static oxa::objptr_t<IDisk> Create(oxa::IServiceLocator* locator, oxa::objptr_t<IDevice> device);

    ResultCode OXA_CALL GetDeviceKernelPath(oxa::types::wstring_t& path) const override;
    ResultCode OXA_CALL GetDeviceInstancePath(oxa::types::wstring_t& path) override;
    ResultCode OXA_CALL IsRemovable(bool& removable) const override;
    ResultCode OXA_CALL Reserved1() override { return result::NotImplemented; }
    ResultCode OXA_CALL GetSerialNumber(oxa::types::wstring_t& serialNumber) override;
    ResultCode OXA_CALL Reserved2() override { return result::NotImplemented; }
    ResultCode OXA_CALL GetDiskGeometry(DiskGeometry& geometry) const override;
    ResultCode OXA_CALL GetDiskSize(uint64_t& size) const override;

private:
    std::wstring GetDevicePath() const;

    const oxa::objptr_t<IDevice> m_device;
};

} // namespace zorv::device
