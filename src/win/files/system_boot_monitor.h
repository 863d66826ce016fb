#pragma once

// The driver's access log and its volumes.

#include "utils/driver_component.h"

#include <zorv/boot_monitor.h>

#include <vector>

namespace zorv {

class SystemBootMonitor : public DriverComponent<ISystemBootMonitor, ISystemBootMonitorControl> {
public:
    using DriverComponent::DriverComponent;

    ResultCode OXA_CALL GetAccessedVolumes(IAccessedVolumesEnumerator** volumes) override;
    ResultCode OXA_CALL StartAccessFilesLogging() override;
};

class AccessedVolume : public Component<IAccessedVolume> {
public:
    AccessedVolume(oxa::IServiceLocator* locator, std::wstring_view deviceName, uint32_t id)
        : Component(locator), m_deviceName(deviceName), m_id(id) {}

    ResultCode OXA_CALL GetAccessedFiles(IFileEnumerator** files) override;
    ResultCode OXA_CALL GetDeviceName(oxa::types::wstring_t& name) override;
    ResultCode OXA_CALL GetVolumeId(uint32_t& id) override;

private:
    const oxa::types::wstring_t m_deviceName;
    const uint32_t m_id;
};

class AccessedVolumesEnumerator : public Component<IAccessedVolumesEnumerator> {
public:
    using Volumes = std::vector<oxa::objptr_t<IAccessedVolume>>;

    AccessedVolumesEnumerator(oxa::IServiceLocator* locator, Volumes volumes)
        : Component(locator), m_volumes(std::move(volumes)) {}
    void FinalRelease();

    ResultCode OXA_CALL Next(IAccessedVolume** volume) override;
    ResultCode OXA_CALL Reset() override;

private:
    const Volumes m_volumes;
    uint32_t m_next = 0;
};

} // namespace zorv
