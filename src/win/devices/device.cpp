#include "devices/device.h"

#include "devices/drive_queries.h"
#include "utils/uuid_text.h"

#include <oxa/util/byte_reader.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

namespace zorv::device {
namespace {

constexpr size_t UsualPropertySize = 256;
constexpr size_t UsualInstancePathLength = 128;

/// Makes a SetupAPI call, and once more when it asks for a larger buffer. Returns what it has written.
template <class Element, class Call>
std::optional<std::vector<Element>> Fetch(size_t usualSize, Call call) {
    std::vector<Element> buffer(usualSize);
    DWORD required = 0;
    if (!call(buffer.data(), buffer.size(), &required)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return std::nullopt;
        buffer.resize(required);
        if (!call(buffer.data(), buffer.size(), &required))
            return std::nullopt;
    }
    buffer.resize(std::min<size_t>(buffer.size(), required));
    return buffer;
}

/// A property that is too short for its type fails like one that cannot be read.
template <class T>
T RequireProperty(std::optional<T> value, Where where = Where::current()) {
    if (!value)
        throw ZorvppException(result::Unspecified, where) << "GetDeviceParam failed";
    return std::move(*value);
}

std::vector<std::wstring> CollectDevicePaths(const wchar_t* instancePath) {
    const DeviceInfoSet set = OpenInterfacesOf(instancePath);
    if (!set)
        throw ZorvppException(result::Unspecified) << "SetupDiGetClassDevs for " << instancePath << "failed";

    std::vector<std::wstring> paths;
    for (DiskInterfaceWalker walker(set); auto disk = walker.Next();)
        paths.push_back(std::move(disk->path));
    if (paths.empty())
        throw ZorvppException(result::Unspecified)
            << "CollectDevicePaths failed for deviceInstancePath = " << instancePath;
    return paths;
}

} // namespace

ResultCode Device::Init(const wchar_t* instanceId) {
    // Without an id SetupAPI would list every device, and the first would pass for the one that was asked for.
    DeviceInfoSet set;
    if (*instanceId)
        set.Reset(SetupDiGetClassDevsW(nullptr, instanceId, nullptr, DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE));
    if (!set) {
        ZORV_TRACE(Error) << "SetupDiGetClassDevs for " << instanceId << " failed";
        return result::Unspecified;
    }
    if (!SetupDiEnumDeviceInfo(set.Get(), 0, &m_deviceInfoData)) {
        ZORV_TRACE(Error) << "SetupDiEnumDeviceInfo for " << instanceId << " failed";
        return result::Unspecified;
    }
    m_deviceInfoSet = std::make_shared<DeviceInfoSet>(std::move(set));
    return result::Ok;
}

ResultCode Device::Init(std::shared_ptr<const DeviceInfoSet> set, const SP_DEVINFO_DATA& element) noexcept {
    m_deviceInfoSet = std::move(set);
    m_deviceInfoData = element;
    return result::Ok;
}

/// `read` throws, or gives nothing for a failure that it has traced.
template <class Read>
ResultCode Device::GetCached(std::wstring& cache, oxa::types::wstring_t& value, Read read) const {
    const oxa::CriticalSection::Guard guard(m_lock);
    if (cache.empty()) {
        std::optional<std::wstring> text = read();
        if (!text)
            return result::Unspecified;
        cache = std::move(*text);
    }
    value.assign(cache);
    return result::Ok;
}

ResultCode OXA_CALL Device::GetFriendlyName(oxa::types::wstring_t& name) const {
    const auto read = [this] { return ReadStringDeviceParam(SPDRP_FRIENDLYNAME); };
    return Boundary([&] { return GetCached(m_friendlyName, name, read); });
}

ResultCode OXA_CALL Device::GetDescription(oxa::types::wstring_t& description) const {
    const auto read = [this] { return ReadStringDeviceParam(SPDRP_DEVICEDESC); };
    return Boundary([&] { return GetCached(m_description, description, read); });
}

ResultCode OXA_CALL Device::GetDeviceInstancePath(oxa::types::wstring_t& path) const {
    return Boundary([&] { return GetCached(m_instancePath, path, [this] { return ReadInstancePath(); }); });
}

ResultCode OXA_CALL Device::GetParentDeviceInstancePath(oxa::types::wstring_t& path) const {
    return Boundary([&] { return GetCached(m_parentInstancePath, path, [this] { return ReadParentInstancePath(); }); });
}

ResultCode OXA_CALL Device::GetDeviceClassGuid(oxa::types::wstring_t& guid) const {
    const auto read = [this] { return ReadStringDeviceParam(SPDRP_CLASSGUID); };
    return Boundary([&] { return GetCached(m_classGuid, guid, read); });
}

ResultCode OXA_CALL Device::GetSerialNumber(oxa::types::wstring_t& serialNumber) const {
    return Boundary([&] { return GetCached(m_serialNumber, serialNumber, [this] { return ReadSerialNumber(); }); });
}

ResultCode OXA_CALL Device::GetRemovablePolicy(oxa::enum_value_t<removable_policy::Enum>& policy) const {
    return Boundary([&] {
        const oxa::CriticalSection::Guard guard(m_lock);
        if (m_removablePolicy == removable_policy::Undetermined)
            m_removablePolicy = IsDisk() ? GetRemovablePolicyFromHotplugInfo() : ReadRemovalPolicyParam();
        policy = m_removablePolicy;
    });
}

ResultCode OXA_CALL Device::GetBusTypeGuid(oxa::types::wstring_t& guid) const {
    return Boundary([&] { return GetCached(m_busTypeGuid, guid, [this] { return ReadBusTypeGuid(); }); });
}

std::vector<uint8_t> Device::GetDeviceParam(DWORD property, size_t usualSize) const {
    auto value = Fetch<uint8_t>(usualSize, [&](uint8_t* buffer, DWORD size, DWORD* required) {
        return SetupDiGetDeviceRegistryPropertyW(m_deviceInfoSet->Get(), &m_deviceInfoData, property, nullptr, buffer,
                                                 size, required);
    });
    return RequireProperty(std::move(value));
}

std::wstring Device::ReadStringDeviceParam(DWORD property) const {
    return oxa::ReadText(GetDeviceParam(property, UsualPropertySize));
}

removable_policy::Enum Device::ReadRemovalPolicyParam() const {
    return RequireProperty(oxa::ReadAt<removable_policy::Enum>(GetDeviceParam(SPDRP_REMOVAL_POLICY, sizeof(DWORD))));
}

std::wstring Device::ReadBusTypeGuid() const {
    const GUID guid = RequireProperty(oxa::ReadAt<GUID>(GetDeviceParam(SPDRP_BUSTYPEGUID, UsualPropertySize)));
    return std::wstring(UuidText(guid, result::Unspecified).view());
}

std::wstring Device::ReadInstancePath() const {
    const auto path = Fetch<wchar_t>(UsualInstancePathLength, [&](wchar_t* buffer, DWORD length, DWORD* required) {
        return SetupDiGetDeviceInstanceIdW(m_deviceInfoSet->Get(), &m_deviceInfoData, buffer, length, required);
    });
    if (!path)
        throw ZorvppException(result::Unspecified);
    return oxa::ReadText(*path);
}

std::optional<std::wstring> Device::ReadParentInstancePath() const {
    const auto ownPath = InstancePath("GetParentDeviceInstancePath: GetDeviceInstancePath failed.");

    DEVINST parent = 0;
    if (const CONFIGRET status = CM_Get_Parent(&parent, m_deviceInfoData.DevInst, 0); status != CR_SUCCESS) {
        ZORV_TRACE(Error) << "CM_Get_Parent failed. devInst = " << ownPath << " res = " << std::hex << status;
        return std::nullopt;
    }

    NodeId id = ReadNodeId(parent);
    if (id.failure) {
        ZORV_TRACE(Error) << id.failure << ownPath << std::hex << " instanceLength = " << id.length
                          << " res = " << id.status;
        return std::nullopt;
    }
    return std::move(id.text);
}

std::optional<std::wstring> Device::ReadSerialNumber() const {
    const auto instancePath = InstancePath();
    const DeviceInfoSet set = OpenInterfacesOf(instancePath.c_str());
    if (!set) {
        ZORV_TRACE(Error) << "SetupDiGetClassDevs for " << instancePath << "failed";
        return std::nullopt;
    }

    for (DiskInterfaceWalker walker(set); auto disk = walker.Next();) {
        if (auto serial = ReadSerialNumberUsingSmart(Tracer(), disk->path))
            return serial;
        boost::to_upper(disk->path);
        if (boost::contains(disk->path, LR"(\\?\SCSI)")) {
            if (auto serial = GetDriveSerialNumberByScsi(Tracer(), disk->path))
                return serial;
        }
        ZORV_TRACE(Error) << "ReadSerialNumberUsingSmart for instanceId = " << instancePath
                          << "with devicePath = " << disk->path << " failed";
    }
    return std::nullopt;
}

removable_policy::Enum Device::GetRemovablePolicyFromHotplugInfo() const {
    for (const std::wstring& path : CollectDevicePaths(InstancePath().c_str())) {
        if (const auto policy = QueryHotplugPolicy(Tracer(), path))
            return *policy;
    }
    return removable_policy::Undetermined;
}

oxa::types::wstring_t Device::InstancePath(const char* failureText) const {
    oxa::types::wstring_t path;
    ThrowIfError(GetDeviceInstancePath(path), failureText);
    return path;
}

bool Device::IsDisk() const {
    oxa::types::wstring_t classGuid;
    ThrowIfError(GetDeviceClassGuid(classGuid), "GetDeviceClassGuid failed.");
    return boost::iequals(classGuid.view(), L"{4D36E967-E325-11CE-BFC1-08002BE10318}");
}

} // namespace zorv::device
