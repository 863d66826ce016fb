#include "devices/setupapi_helper.h"

#include <oxa/util/byte_reader.h>

#include <winioctl.h>

#include <vector>

namespace zorv::device {

DeviceInfoSet OpenInterfacesOf(const wchar_t* instanceId) noexcept {
    constexpr DWORD Flags = DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE;
    return DeviceInfoSet(SetupDiGetClassDevsW(nullptr, instanceId, nullptr, Flags));
}

std::optional<DiskInterface> DiskInterfaceWalker::Next() {
    auto member = SizedRecord<SP_DEVICE_INTERFACE_DATA>();
    while (SetupDiEnumDeviceInterfaces(m_set, nullptr, &GUID_DEVINTERFACE_DISK, m_index++, &member)) {
        if (auto disk = ReadDetail(member))
            return disk;
    }
    // Another failure may come at every index: the walk ends there too, but it has not seen every disk.
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_ITEMS)
        NoteFailure(error);
    return std::nullopt;
}

std::optional<DiskInterface> DiskInterfaceWalker::ReadDetail(SP_DEVICE_INTERFACE_DATA& member) {
    using Detail = SP_DEVICE_INTERFACE_DETAIL_DATA_W;

    DWORD size = 0;
    if (!SetupDiGetDeviceInterfaceDetailW(m_set, &member, nullptr, 0, &size, nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return TraceUnreadable();

    std::vector<uint8_t> buffer(std::max<size_t>(size, sizeof(Detail)));
    auto* const detail = reinterpret_cast<Detail*>(buffer.data());
    detail->cbSize = sizeof(Detail);
    auto device = SizedRecord<SP_DEVINFO_DATA>();
    if (!SetupDiGetDeviceInterfaceDetailW(m_set, &member, detail, buffer.size(), nullptr, &device))
        return TraceUnreadable();
    return DiskInterface{oxa::ReadText(oxa::ByteView(buffer).subspan(offsetof(Detail, DevicePath))), device.DevInst};
}

std::nullopt_t DiskInterfaceWalker::TraceUnreadable() noexcept {
    const DWORD error = GetLastError();
    ZORV_TRACE_TO(m_tracer, Error) << "SetupDiGetDeviceInterfaceDetail failed. GetLastError() = " << error;
    NoteFailure(error);
    return std::nullopt;
}

void DiskInterfaceWalker::NoteFailure(DWORD error) noexcept {
    if (m_failure == ERROR_SUCCESS)
        m_failure = error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

std::wstring GetDiskInterfacePath(const wchar_t* instanceId) {
    const DeviceInfoSet set = OpenInterfacesOf(instanceId);
    if (!set)
        throw ZorvppException(result::Unexpected);
    auto disk = DiskInterfaceWalker(set).Next();
    if (!disk)
        throw ZorvppException(result::Unspecified);
    return std::move(disk->path);
}

NodeId ReadNodeId(DEVINST node) {
    NodeId id;
    id.status = CM_Get_Device_ID_Size(&id.length, node, 0);
    if (id.status != CR_SUCCESS || id.length == 0 || id.length > UNICODE_STRING_MAX_CHARS) {
        id.failure = "CM_Get_Device_ID_Size failed. devInst = ";
        return id;
    }

    std::vector<wchar_t> buffer(++id.length);
    id.status = CM_Get_Device_IDW(node, buffer.data(), id.length, 0);
    if (id.status == CR_SUCCESS)
        id.text = oxa::ReadText(buffer);
    else
        id.failure = "CM_Get_Device_ID failed. devInst = ";
    return id;
}

std::wstring GetDevInstDeviceId(DEVINST node) {
    NodeId id = ReadNodeId(node);
    if (id.failure) {
        throw ZorvppException(result::Unspecified)
            << id.failure << oxa::MakeHexFormat(node) << " instanceLength = " << id.length << " res = " << id.status;
    }
    return std::move(id.text);
}

} // namespace zorv::device
