#pragma once

#include "devices/setupapi_helper.h"
#include "utils/component.h"

#include <oxa/system/critical_section.h>
#include <zorv/device.h>

#include <memory>
#include <vector>

namespace zorv::device {

/// One element of a device-information set. The set stays open as long as one of its devices lives.
class Device : public Component<IDevice> {
public:
    using Component::Component;

    /// Takes the arguments of one of the two `Init`s. Throws `ZorvppException`.
    template <class... Args>
    static oxa::objptr_t<IDevice> Create(oxa::IServiceLocator* locator, const Args&... args) {
        oxa::objptr_t<Device> device;
        const ResultCode code = oxa::Construct(locator, device);
        ThrowIfError(Failed(code) ? code : device->Init(args...), "CreateInstanceAndInit failed");
        return device;
    }

    ResultCode OXA_CALL GetFriendlyName(oxa::types::wstring_t& name) const override;
    ResultCode OXA_CALL GetDescription(oxa::types::wstring_t& description) const override;
    ResultCode OXA_CALL GetDeviceInstancePath(oxa::types::wstring_t& path) const override;
    ResultCode OXA_CALL GetParentDeviceInstancePath(oxa::types::wstring_t& path) const override;
    ResultCode OXA_CALL GetDeviceClassGuid(oxa::types::wstring_t& guid) const override;
    ResultCode OXA_CALL GetSerialNumber(oxa::types::wstring_t& serialNumber) const override;
    ResultCode OXA_CALL GetRemovablePolicy(oxa::enum_value_t<removable_policy::Enum>& policy) const override;
    ResultCode OXA_CALL GetBusTypeGuid(oxa::types::wstring_t& guid) const override;

private:
    ResultCode Init(const wchar_t* instanceId);
    ResultCode Init(std::shared_ptr<const DeviceInfoSet> set, const SP_DEVINFO_DATA& element) noexcept;

    template <class Read>
    ResultCode GetCached(std::wstring& cache, oxa::types::wstring_t& value, Read read) const;

    std::vector<uint8_t> GetDeviceParam(DWORD property, size_t usualSize) const;
    std::wstring ReadStringDeviceParam(DWORD property) const;
    removable_policy::Enum ReadRemovalPolicyParam() const;
    std::wstring ReadBusTypeGuid() const;
    std::wstring ReadInstancePath() const;
    std::optional<std::wstring> ReadParentInstancePath() const;
    std::optional<std::wstring> ReadSerialNumber() const;
    removable_policy::Enum GetRemovablePolicyFromHotplugInfo() const;
    oxa::types::wstring_t InstancePath(const char* failureText = nullptr) const;
    bool IsDisk() const;

    std::shared_ptr<const DeviceInfoSet> m_deviceInfoSet;
    mutable SP_DEVINFO_DATA m_deviceInfoData = SizedRecord<SP_DEVINFO_DATA>(); ///< SetupAPI takes no const

    // The properties that have been read. An empty one is read again.
    mutable oxa::CriticalSection m_lock;
    mutable std::wstring m_friendlyName;
    mutable std::wstring m_description;
    mutable std::wstring m_classGuid;
    mutable removable_policy::Enum m_removablePolicy = removable_policy::Undetermined;
    mutable std::wstring m_busTypeGuid;
    mutable std::wstring m_serialNumber;
    mutable std::wstring m_instancePath;
    mutable std::wstring m_parentInstancePath;
};

} // namespace zorv::device
