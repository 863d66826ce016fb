#include "interception/config.h"

#include "utils/client_thread_mark.h"

#include <oxa/system/native_thread.h>

#include <boost/algorithm/string/predicate.hpp>

namespace zorv {
namespace {

constexpr std::wstring_view FileName = L"zorvpp.xms";
constexpr std::wstring_view UpdateComponent = L"qz7";

// The host's words for reading a file that exists.
constexpr uint32_t FileAccess = 1;
constexpr uint32_t FileMode = 4;
constexpr uint32_t ReaderMode = 1;

/// Marks the observer whose load runs on the calling thread. The host's services that a load calls may let the last
/// owner of any observer's `Config` go, while the host's update service waits for the load.
using Loading = ThreadMark<struct LoadingKind>;

template <class Map>
const typename Map::mapped_type* Lookup(const Map& map, uint32_t key) noexcept {
    const auto entry = map.find(key);
    return entry != map.end() ? &entry->second : nullptr;
}

} // namespace

/// The observer that the host's update service calls. It reads the file with services of its own, and hands the
/// tables to its `Config` only while that is there: the host's file services may let the last owner of the `Config` go
/// while a notice reads the file.
class Config::Observer final : public oxa::Uncounted<oxa::IUpdateObserver>, private ServiceUser {
public:
    Observer(oxa::IServiceLocator* locator, Config& config) : ServiceUser(locator), m_config(&config) {}

    ResultCode Load() noexcept;
    /// After it has returned, no load touches the `Config`.
    void Detach() noexcept {
        const oxa::CriticalSection::Guard guard(m_configLock);
        m_config = nullptr;
    }
    /// The calling thread is inside a load of any observer, and so, when that is a notice, inside the host's update
    /// service.
    static bool IsLoadingOnThisThread() noexcept { return Loading::IsAnyOnCurrentThread(); }

    ResultCode OXA_CALL OnUpdate(const oxa::UpdateInfo& update) override;
    ResultCode OXA_CALL Reserved3() override { return result::Ok; }
    ResultCode OXA_CALL Reserved5() override { return result::Ok; }

    /// Set before the subscription, since the first update may arrive before the host's call has returned.
    BackendServices services;

private:
    static std::optional<uint32_t> FindCurrentSystem(std::span<const SystemRecord> systems) noexcept;
    static Tables BuildTables(const ConfigurationData& data, uint32_t systemId);
    ResultCode ReadFile(ConfigurationData& data) const;

    oxa::CriticalSection m_loadLock; ///< keeps an older file from overtaking a newer one
    oxa::CriticalSection m_configLock;
    Config* m_config;
};

Config::Config(oxa::IServiceLocator* locator, oxa::ReadWriteLock& tablesLock)
    : ServiceUser(locator), m_tablesLock(tablesLock), m_observer(std::make_shared<Observer>(locator, *this)) {}

Config::~Config() {
    m_observer->Detach();
    if (!m_subscription)
        return;
    // Inside a notice the host would wait for that notice, which is waiting for this thread.
    if (Observer::IsLoadingOnThisThread()) {
        oxa::RunDetachedEventually([observer = m_observer, subscription = m_subscription] {
            subscription->Unsubscribe(observer.get());
            return 0u;
        });
        return;
    }
    m_subscription->Unsubscribe(m_observer.get());
}

bool Config::IsLoadingOnThisThread() noexcept {
    return Observer::IsLoadingOnThisThread();
}

ResultCode Config::Subscribe(const BackendServices& services) {
    m_observer->services = services;

    oxa::objptr_t<oxa::IUpdateSubscription> subscription;
    ResultCode code = oxa::GetService(Locator(), subscription);
    if (Succeeded(code))
        code = subscription->Subscribe(m_observer.get());
    if (Failed(code)) {
        m_observer->services = {};
        return Report(code) << "Can not subscribe to updates.";
    }
    m_subscription = std::move(subscription);
    return result::Ok;
}

ResultCode Config::Load() noexcept {
    return m_observer->Load();
}

const SystemServiceInfo* Config::FindService(uint32_t serviceId) const noexcept {
    return Lookup(m_tables.services, serviceId);
}

const Config::Arguments* Config::FindArguments(uint32_t argumentListId) const noexcept {
    return Lookup(m_tables.argumentLists, argumentListId);
}

// The file is read without the tables' lock: opening it may call a hooked service, whose event needs that lock.
ResultCode Config::Observer::Load() noexcept {
    return Boundary([&] {
        const oxa::CriticalSection::Guard guard(m_loadLock);
        const Loading loading(this);
        const ClientThreadMark callsClients;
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
            const oxa::CriticalSection::Guard guard(m_configLock);
            if (!m_config)
                return result::Ok;
            const oxa::ExclusiveGuard exclusive(m_config->m_tablesLock);
            std::swap(m_config->m_tables, tables);
        }
        ZORV_TRACE(Detail) << "Configuration is successfully loaded";
        return result::Ok;
    });
}

ResultCode OXA_CALL Config::Observer::OnUpdate(const oxa::UpdateInfo& update) {
    const auto isOurs = [](const oxa::FileInfo& file) { return file.filename == FileName; };
    if (boost::iequals(update.component.view(), UpdateComponent) && std::ranges::any_of(update.files, isOurs)) {
        ZORV_TRACE(Detail) << "Configuration updated ...";
        Load();
    }
    return result::Ok;
}

ResultCode Config::Observer::ReadFile(ConfigurationData& data) const {
    oxa::types::wstring_t path(services.allocator.get());
    ResultCode code = services.environment->Expand(L"%Data%", path);
    if (Failed(code)) {
        ZORV_TRACE(Error) << "Get base folder failed.";
        return code;
    }
    path.append(L"\\").append(FileName);

    oxa::objptr_t<oxa::IObject> stream;
    code = services.files->Open(path.c_str(), FileAccess, FileMode, stream.put());
    if (Failed(code)) {
        ZORV_TRACE(Error) << "Can not open configuration file " << FileName;
        return code;
    }

    const oxa::TypeDescriptor* type = nullptr;
    code = services.metaInfo->GetMetaInfo(ConfigurationData::TypeId, &type);
    if (Failed(code)) {
        ZORV_TRACE(Error) << "GetMetaInfo failed. res = " << code;
        return code;
    }

    oxa::objptr_t<oxa::IObject> reader;
    code = services.readers->CreateReader(stream.get(), ReaderMode, reader.put());
    if (Succeeded(code))
        code = services.deserializer->Deserialize(&data, reader.get(), type);
    if (Failed(code))
        ZORV_TRACE(Error) << "Deserialize configuration data failed.";
    return code;
}

std::optional<uint32_t> Config::Observer::FindCurrentSystem(std::span<const SystemRecord> systems) noexcept {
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

Config::Tables Config::Observer::BuildTables(const ConfigurationData& data, uint32_t systemId) {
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
