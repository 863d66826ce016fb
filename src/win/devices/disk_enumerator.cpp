#include "devices/disk_enumerator.h"

#include "devices/device_enumerator.h"
#include "devices/disk.h"

#include <devguid.h>

namespace zorv::device {

ResultCode DiskEnumerator::FinalConstruct() {
    return Boundary([&] {
        m_deviceEnumerator = CreateDeviceEnumerator(Locator(), select_options::PresentOnly, GUID_DEVCLASS_DISKDRIVE);
    });
}

ResultCode OXA_CALL DiskEnumerator::Next(IDisk** disk) {
    if (!disk)
        return result::InvalidArgument;
    return Boundary([&] {
        oxa::objptr_t<IDevice> device;
        const ResultCode code = m_deviceEnumerator->Next(device.put());
        ThrowIfError(code, "IDeviceEnumerator->Next failed.");
        if (code != result::False)
            *disk = Disk::Create(Locator(), std::move(device)).detach();
        return code;
    });
}

ResultCode OXA_CALL DiskEnumerator::Reset() {
    return m_deviceEnumerator->Reset();
}

} // namespace zorv::device
