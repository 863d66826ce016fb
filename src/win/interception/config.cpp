#include "interception/config.h"

#include <boost/algorithm/string/predicate.hpp>

namespace zorv {
namespace {

constexpr std::wstring_view FileName = L"zorvpp.xms";
constexpr std::wstring_view UpdateComponent = L"qz7";

// The host's words for reading a file that exists.
constexpr uint32_t FileAccess = 1;
constexpr uint32_t FileMode = 4;
constexpr uint32_t ReaderMode = 1;

template <class Map>
const typename Map::mapped_type* Lookup(const Map& map, uint32_t key) noexcept {
    const auto entry = map.find(key);
    return entry != map.end() ? &entry->second : nullptr;
}

} // namespace

Config::~Config() {
    if (m_subscription)
        m_subscription->Unsubscribe(this);
}

ResultCode Config::Subscribe(const BackendServices& services) {
    // The first update may arrive before the host's call has returned.
    m_services = services;

    oxa::objptr_t<oxa::IUpdateSubscription> subscription;
    ResultCode code = oxa::GetService(Locator(), subscription);
    if (Succeeded(code))
        code = subscription->Subscribe(this);
    if (Failed(code)) {
        m_services = {};
        return Report(code) << "Can not subscribe to updates.";
    }
    m_subscription = std::move(subscription);
    return result::Ok;
}

// The file is read without the tables' lock: opening it may call a hooked service, whose event needs that lock.
ResultCode Config::Load() noexcept {
    return Boundary([&] {
        const oxa::CriticalSection::Guard loading(m_loadLock);
        ConfigurationData data;
        if (const ResultCode code = ReadFile(data); Failed(code))
            return code;

        const auto systemId = FindCurrentSystem(data.systems);
        if (!systemId) {
            ZORV_TRACE(Error) << "Configuration for current system not found.";
            return result::NotFound;
        }
        Tables tables = BuildTables(data, *systemId);
        {
            const oxa::ExclusiveGuard guard(m_tablesLock);
            std::swap(m_tables, tables);
        }
        ZORV_TRACE(Detail) << "Configuration is successfully loaded";
        return result::Ok;
    });
}

const SystemServiceInfo* Config::FindService(uint32_t serviceId) const noexcept {
    return Lookup(m_tables.services, serviceId);
}

const Config::Arguments* Config::FindArguments(uint32_t argumentListId) const noexcept {
    return Lookup(m_tables.argumentLists, argumentListId);
}

ResultCode OXA_CALL Config::OnUpdate(const oxa::UpdateInfo& update) {
    const auto isOurs = [](const oxa::FileInfo& file) { return file.filename == FileName; };
    if (boost::iequals(update.component.view(), UpdateComponent) && std::ranges::any_of(update.files, isOurs)) {
        ZORV_TRACE(Detail) << "Configuration updated ...";
        Load();
    }
    return result::Ok;
}

ResultCode Config::ReadFile(ConfigurationData& data) const {
    oxa::types::wstring_t path(m_services.allocator.get());
    ResultCode code = m_services.environment->Expand(L"%Data%", path);
    if (Failed(code)) {
        ZORV_TRACE(Error) << "Get base folder failed.";
        return code;
    }
    path.append(L"\\").append(FileName);

    oxa::objptr_t<oxa::IObject> stream;
    code = m_services.files->Open(path.c_str(), FileAccess, FileMode, stream.put());
    if (Failed(code)) {
        ZORV_TRACE(Error) << "Can not open configuration file " << FileName;
        return code;
    }

    const oxa::TypeDescriptor* type = nullptr;
    code = m_services.metaInfo->GetMetaInfo(ConfigurationData::TypeId, &type);
    if (Failed(code)) {
        ZORV_TRACE(Error) << "GetMetaInfo failed. res = " << code;
        return code;
    }

    oxa::objptr_t<oxa::IObject> reader;
    code = m_services.readers->CreateReader(stream.get(), ReaderMode, reader.put());
    if (Succeeded(code))
        code = m_services.deserializer->Deserialize(&data, reader.get(), type);
    if (Failed(code))
        ZORV_TRACE(Error) << "Deserialize configuration data failed.";
    return code;
}

std::optional<uint32_t> Config::FindCurrentSystem(std::span<const SystemRecord> systems) noexcept {
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    const bool is64 = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
                      info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;

    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)))
        return std::nullopt;

    for (const SystemRecord& system : systems) {
        if (system == SystemRecord{system.systemId, is64, version.dwMajorVersion, version.dwMinorVersion,
                                   version.dwBuildNumber, version.wServicePackMajor, version.wServicePackMinor})
            return system.systemId;
    }
    return std::nullopt;
}

Config::Tables Config::BuildTables(const ConfigurationData& data, uint32_t systemId) {
    Tables tables;
    for (const ArgumentList& list : data.argumentLists)
        tables.argumentLists[list.id].assign(list.arguments.begin(), list.arguments.end());
    for (const SystemServiceInfo& service : data.services) {
        if (service.systemId == systemId)
            tables.services[service.serviceId] = service;
    }
    return tables;
}

} // namespace zorv
