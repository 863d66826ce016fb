#include "devices/device_enumerator.h"

#include "devices/device.h"

namespace zorv::device {

ResultCode OXA_CALL DeviceEnumerator::Next(IDevice** device) const {
    if (!device)
        return result::InvalidArgument;
    return Boundary([&] {
        auto element = SizedRecord<SP_DEVINFO_DATA>();
        if (!SetupDiEnumDeviceInfo(m_deviceInfoSet->Get(), m_index, &element)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_ITEMS)
                return result::False;
            ZORV_TRACE(Error) << " Cannot get device info. Err: " << std::hex << error;
            return result::Unspecified;
        }
        *device = Device::Create(Locator(), m_deviceInfoSet, element).detach();
        ++m_index;
        return result::Ok;
    });
}

ResultCode OXA_CALL DeviceEnumerator::Reset() {
    return Boundary([&]() -> ResultCode {
        const bool allClasses = m_classGuid == GUID();
        const DWORD flags =
            (m_selectOptions == select_options::PresentOnly ? DIGCF_PRESENT : 0) | (allClasses ? DIGCF_ALLCLASSES : 0);

        // The devices that were handed out keep the set before this one.
        const auto set = std::make_shared<DeviceInfoSet>();
        m_deviceInfoSet = set;
        m_index = 0;
        set->Reset(SetupDiGetClassDevsW(allClasses ? nullptr : &m_classGuid, nullptr, nullptr, flags));
        return *set ? result::Ok : Report(LastError());
    });
}

oxa::objptr_t<IDeviceEnumerator> CreateDeviceEnumerator(oxa::IServiceLocator* locator, select_options::Enum options,
                                                        const GUID& classGuid) {
    oxa::objptr_t<DeviceEnumerator> enumerator;
    ThrowIfError(oxa::Construct(locator, enumerator, options, classGuid));
    ThrowIfError(enumerator->Reset());
    return enumerator;
}

} // namespace zorv::device
