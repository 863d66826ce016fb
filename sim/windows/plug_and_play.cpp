#include "sim/windows/plug_and_play.h"

#include "sim/misuse.h"

#include <algorithm>

namespace sim {
namespace {

constexpr const wchar_t* DiskInterfaceClass = L"{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr DEVINST FirstNode = 0x1a0;

std::wstring TextOf(const GUID& guid) {
    wchar_t text[39];
    const uint8_t* tail = guid.Data4;
    std::swprintf(text, std::size(text), L"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2,
                  guid.Data3, tail[0], tail[1], tail[2], tail[3], tail[4], tail[5], tail[6], tail[7]);
    return text;
}

bool IsOfClass(const DeviceRow& device, const GUID& classGuid, bool interfaceClass) {
    if (interfaceClass)
        return TextOf(classGuid) == DiskInterfaceClass && !device.drives.empty();
    const auto stored = device.properties.find(SPDRP_CLASSGUID);
    return stored != device.properties.end() && SameName(TerminatedTextAt(stored->second, 0), TextOf(classGuid));
}

/// The name of a bus selects all its devices, and an empty text all there are. An instance id counts only for a set
/// of interfaces.
bool IsSelected(const DeviceRow& device, std::wstring_view enumerator, bool interfaces) {
    const std::wstring_view id = device.instanceId;
    return enumerator.empty() || SameName(enumerator, id.substr(0, id.find(L'\\'))) ||
           (interfaces && SameName(enumerator, id));
}

/// `size` and `required` count units of `unitSize` bytes.
DWORD CopyOut(const Bytes& value, void* buffer, DWORD size, DWORD* required, size_t unitSize = 1) {
    if (required)
        *required = value.size() / unitSize;
    if (size * unitSize < value.size())
        return ERROR_INSUFFICIENT_BUFFER;
    std::ranges::copy(value, static_cast<uint8_t*>(buffer));
    return ERROR_SUCCESS;
}

DWORD Describe(size_t device, SP_DEVINFO_DATA& element) {
    if (element.cbSize != 28)
        return ERROR_INVALID_USER_BUFFER;
    element.DevInst = FirstNode + device;
    return ERROR_SUCCESS;
}

} // namespace

bool PlugAndPlay::Fails() {
    ++m_calls;
    return m_failure.Strikes();
}

/// `call` returns a Windows error.
template <class Call>
BOOL PlugAndPlay::Answer(Call call) {
    const DWORD error = Fails() ? ERROR_ACCESS_DENIED : call();
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

PlugAndPlay::PlugAndPlay(HMODULE module, const MachineTable& table, Countdown& failure)
    : m_table(table), m_failure(failure) {
    ReplaceSetCalls(module);
    ReplaceElementCalls(module);
    ReplaceNodeCalls(module);
}

void PlugAndPlay::ReplaceSetCalls(HMODULE module) {
    const auto open = [this](auto, const GUID* classGuid, const wchar_t* enumerator, HWND, DWORD flags) {
        HDEVINFO set = INVALID_HANDLE_VALUE;
        Answer([&] {
            if (!classGuid && !(flags & DIGCF_ALLCLASSES))
                return ERROR_INVALID_PARAMETER;
            set = OpenSet(classGuid, enumerator, flags);
            return ERROR_SUCCESS;
        });
        return set;
    };
    const auto destroy = [this](auto, HDEVINFO set) {
        const std::lock_guard guard(m_lock);
        if (m_sets.erase(set) == 0)
            Misuse("a device-information set that is not open is destroyed");
        return TRUE;
    };
    const auto enumDevice = [this](auto, HDEVINFO set, DWORD index, auto* element) {
        return Answer([&] { return EnumDevice(set, index, *element); });
    };
    const auto enumInterface = [this](auto, HDEVINFO set, auto*, const GUID* guid, DWORD index, auto* member) {
        return Answer([&] { return EnumInterface(set, *guid, index, *member); });
    };
    m_imports.push_back(SIM_REPLACE(module, SetupDiGetClassDevsW, open));
    m_imports.push_back(SIM_REPLACE(module, SetupDiDestroyDeviceInfoList, destroy));
    m_imports.push_back(SIM_REPLACE(module, SetupDiEnumDeviceInfo, enumDevice));
    m_imports.push_back(SIM_REPLACE(module, SetupDiEnumDeviceInterfaces, enumInterface));
}

void PlugAndPlay::ReplaceElementCalls(HMODULE module) {
    const auto detail = [this](auto, HDEVINFO set, auto* member, auto... rest) {
        return Answer([&] { return GetDetail(set, *member, rest...); });
    };
    const auto property = [this](auto, HDEVINFO set, auto* element, DWORD number, DWORD*, auto... room) {
        return Answer([&]() -> DWORD {
            const auto& properties = DeviceOf(set, *element).properties;
            return properties.contains(number) ? CopyOut(properties.at(number), room...) : ERROR_INVALID_DATA;
        });
    };
    const auto instanceId = [this](auto, HDEVINFO set, auto* element, auto... room) {
        return Answer([&] {
            return CopyOut(Bytes().TerminatedText(DeviceOf(set, *element).instanceId), room..., sizeof(wchar_t));
        });
    };
    m_imports.push_back(SIM_REPLACE(module, SetupDiGetDeviceInterfaceDetailW, detail));
    m_imports.push_back(SIM_REPLACE(module, SetupDiGetDeviceRegistryPropertyW, property));
    m_imports.push_back(SIM_REPLACE(module, SetupDiGetDeviceInstanceIdW, instanceId));
}

void PlugAndPlay::ReplaceNodeCalls(HMODULE module) {
    const auto parent = [this](auto, DEVINST* found, DEVINST node, ULONG) -> CONFIGRET {
        const auto& devices = m_table.devices;
        const auto row = std::ranges::find(devices, devices.at(node - FirstNode).parentId, &DeviceRow::instanceId);
        if (Fails() || row == devices.end())
            return CR_NO_SUCH_DEVNODE;
        *found = FirstNode + (row - devices.begin());
        return CR_SUCCESS;
    };
    const auto idSize = [this](auto, ULONG* length, DEVINST node, ULONG) -> CONFIGRET {
        if (Fails())
            return CR_FAILURE;
        *length = m_table.devices.at(node - FirstNode).instanceId.size();
        return CR_SUCCESS;
    };
    const auto id = [this](auto, DEVINST node, wchar_t* buffer, ULONG length, ULONG) -> CONFIGRET {
        if (Fails())
            return CR_FAILURE;
        const Bytes text = Bytes().TerminatedText(m_table.devices.at(node - FirstNode).instanceId);
        return CopyOut(text, buffer, length, nullptr, sizeof(wchar_t)) == ERROR_SUCCESS ? CR_SUCCESS : CR_BUFFER_SMALL;
    };
    m_imports.push_back(SIM_REPLACE(module, CM_Get_Parent, parent));
    m_imports.push_back(SIM_REPLACE(module, CM_Get_Device_ID_Size, idSize));
    m_imports.push_back(SIM_REPLACE(module, CM_Get_Device_IDW, id));
}

size_t PlugAndPlay::OpenSets() const {
    const std::lock_guard guard(m_lock);
    return m_sets.size();
}

HDEVINFO PlugAndPlay::OpenSet(const GUID* classGuid, const wchar_t* enumerator, DWORD flags) {
    const bool interfaces = flags & DIGCF_DEVICEINTERFACE;
    Members members;
    for (size_t index = 0; index < m_table.devices.size(); ++index) {
        const DeviceRow& device = m_table.devices[index];
        if ((device.present || !(flags & DIGCF_PRESENT)) &&
            IsSelected(device, enumerator ? enumerator : L"", interfaces) &&
            ((flags & DIGCF_ALLCLASSES) || IsOfClass(device, *classGuid, interfaces)))
            members.push_back(index);
    }

    const std::lock_guard guard(m_lock);
    return m_sets.emplace(reinterpret_cast<HDEVINFO>(++m_lastSet), members).first->first;
}

PlugAndPlay::Members PlugAndPlay::MembersOf(HDEVINFO set) const {
    const std::lock_guard guard(m_lock);
    if (!m_sets.contains(set))
        Misuse("a device-information set that is not open is used");
    return m_sets.at(set);
}

const DeviceRow& PlugAndPlay::DeviceOf(HDEVINFO set, const SP_DEVINFO_DATA& element) const {
    if (std::ranges::count(MembersOf(set), element.DevInst - FirstNode) == 0)
        Misuse("a device is read through a set that does not hold it");
    return m_table.devices[element.DevInst - FirstNode];
}

DWORD PlugAndPlay::EnumDevice(HDEVINFO set, DWORD index, SP_DEVINFO_DATA& element) const {
    if (set == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    const Members members = MembersOf(set);
    return index < members.size() ? Describe(members[index], element) : ERROR_NO_MORE_ITEMS;
}

DWORD PlugAndPlay::EnumInterface(HDEVINFO set, const GUID& interfaceClass, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA& member) const {
    if (member.cbSize != 28)
        return ERROR_INVALID_USER_BUFFER;
    for (const size_t device : MembersOf(set)) {
        const size_t drives = TextOf(interfaceClass) == DiskInterfaceClass ? m_table.devices[device].drives.size() : 0;
        if (index < drives) {
            member.Reserved = MAKELONG(index, device);
            return ERROR_SUCCESS;
        }
        index -= drives;
    }
    return ERROR_NO_MORE_ITEMS;
}

DWORD PlugAndPlay::GetDetail(HDEVINFO set, const SP_DEVICE_INTERFACE_DATA& member,
                             SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* required,
                             SP_DEVINFO_DATA* element) const {
    constexpr uint32_t HeaderSize = 6;

    SP_DEVINFO_DATA owner = {};
    owner.DevInst = FirstNode + HIWORD(member.Reserved);
    const DriveRow& drive = DeviceOf(set, owner).drives.at(LOWORD(member.Reserved));
    if ((detail && detail->cbSize != HeaderSize) || (element && Describe(HIWORD(member.Reserved), *element) != 0))
        return ERROR_INVALID_USER_BUFFER;
    return CopyOut(Words({HeaderSize}).TerminatedText(drive.path), detail, size, required);
}

} // namespace sim
