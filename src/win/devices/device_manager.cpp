#include "devices/device_manager.h"

#include "devices/device.h"
#include "devices/device_enumerator.h"

#include <boost/algorithm/string/predicate.hpp>

namespace zorv::device {

ResultCode OXA_CALL DeviceManager::GetInstalledDevices(oxa::enum_value_t<select_options::Enum> options,
                                                       IDeviceEnumerator** enumerator) const {
    return HandOutObject(enumerator, [&] { return CreateDeviceEnumerator(Locator(), options); });
}

ResultCode OXA_CALL DeviceManager::GetDeviceByInstanceId(const wchar_t* instanceId, IDevice** device) const {
    if (!device)
        return result::InvalidArgument;
    *device = nullptr;
    return Boundary([&] {
        const wchar_t* const id = instanceId ? instanceId : L"";
        oxa::objptr_t<IDevice> cached = FindCachedDevice(id);
        *device = cached ? cached.detach() : OpenDevice(id).detach();
    });
}

oxa::objptr_t<IDevice> DeviceManager::FindCachedDevice(std::wstring_view instancePath) const {
    const oxa::CriticalSection::Guard guard(m_devicesLock);
    for (const DeviceCacheEntry& entry : m_devices) {
        if (boost::iequals(entry.instancePath.view(), instancePath))
            return entry.device;
    }
    return {};
}

oxa::objptr_t<IDevice> DeviceManager::OpenDevice(const wchar_t* instanceId) const {
    DeviceCacheEntry entry{{}, Device::Create(Locator(), instanceId)};
    ThrowIfError(entry.device->GetDeviceInstancePath(entry.instancePath));
    // SetupAPI also takes the name of a bus, and then lists all of its devices.
    if (!boost::iequals(entry.instancePath.view(), std::wstring_view(instanceId)))
        throw ZorvppException(result::Unspecified) << "No device has the instance id " << instanceId;

    // Another thread may have been faster, or the id was another name of a device that is known already.
    const oxa::CriticalSection::Guard guard(m_devicesLock);
    if (auto known = FindCachedDevice(entry.instancePath))
        return known;
    return m_devices.emplace_back(std::move(entry)).device;
}

} // namespace zorv::device
