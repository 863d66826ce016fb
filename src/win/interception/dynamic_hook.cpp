#include "interception/dynamic_hook.h"

#include "driver_client/hook_requests.h"
#include "utils/driver_component.h"
#include "utils/os_version.h"

#include <oxa/util/scope_exit.h>

namespace zorv {
namespace {

/// The driver's answer to the installation of a handler that it has.
HRESULT hookExistsResult() {
    constexpr uint32_t Vista = 6;
    constexpr DWORD ObjectNameExists = 698;

    OsVersion version;
    if (Failed(GetCachedOsVersion(version)) || version.major == 0)
        throw ZorvppException(result::Unspecified);
    return HRESULT_FROM_WIN32(version.major >= Vista ? ObjectNameExists : ERROR_MR_MID_NOT_FOUND);
}

/// The configuration numbers the variants of all kinds in one run; the driver takes kind and variant apart.
std::optional<QRTIF_SDT_ARGUMENT> ToDriverArgument(const ArgumentDescriptor& argument) noexcept {
    const uint32_t type = argument.type;
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        return {{0, argument.flag, {type}}};
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return {{1, argument.flag, {type - 5}}};
    case 10:
        return {{2, argument.flag, {argument.value}}};
    case 11:
        return {{3, argument.flag, {argument.extraValue, argument.value}}};
    case 12:
    case 13:
    case 14:
        return {{4, argument.flag, {type - 12}}};
    default:
        return std::nullopt;
    }
}

} // namespace

DynamicHook::DynamicHook(oxa::IServiceLocator* locator)
    : ServiceUser(locator), m_connection(GetDriverConnection(locator)), m_config(locator, m_lock) {
    ThrowIfError(m_lock.Init());
}

ResultCode DynamicHook::initialize(const BackendServices& services) noexcept {
    const ResultCode code = m_config.Subscribe(services);
    return Failed(code) ? code : m_config.Load();
}

ResultCode DynamicHook::getFunctionMiByServiceId(uint32_t serviceId, uint32_t& functionMi) const noexcept {
    return Boundary([&] {
        const oxa::SharedGuard guard(m_lock);
        const SystemServiceInfo* service = m_config.FindService(serviceId);
        if (!service)
            return result::NotFound;
        functionMi = service->functionMi;
        return result::Ok;
    });
}

ResultCode DynamicHook::getServiceIdByFunctionMi(uint32_t functionMi, uint32_t& serviceId) noexcept {
    return Boundary([&] {
        const oxa::SharedGuard guard(m_lock);
        const auto hook = m_hooks.find(functionMi);
        if (hook == m_hooks.end())
            return result::NotFound;
        serviceId = hook->second.serviceId;
        return result::Ok;
    });
}

ResultCode DynamicHook::installHook(uint32_t serviceId, uint32_t appId, uint32_t filterId) noexcept {
    return Boundary([&] {
        const oxa::CriticalSection::Guard changing(m_changeLock);
        SystemServiceInfo service;
        QRTIF_CUSTOM_SDT_HANDLER handler;
        {
            const oxa::ExclusiveGuard guard(m_lock);
            const SystemServiceInfo* configured = m_config.FindService(serviceId);
            if (!configured) {
                ZORV_TRACE(Error) << "No system service info found for service id = " << serviceId;
                return result::NotFound;
            }
            service = *configured;
            if (m_hooks.contains(service.functionMi)) {
                AddReference(service, appId, filterId);
                return result::Ok;
            }
            if (const ResultCode code = Describe(service, handler); Failed(code))
                return code;
        }

        const HRESULT exists = hookExistsResult();
        QRT_CLIENT_CONTEXT* const context = ContextOf(*m_connection);
        const HRESULT hr = QRT_InstallCustomSDTHandler(context, &handler);
        if (FAILED(hr) && hr != exists)
            return ReportIfFailed(hr, "QRT_InstallCustomSDTHandler failed");

        oxa::ScopeExit takeBack([&] {
            if (hr != exists)
                QRT_UninstallCustomSDTHandler(context, service.functionMi);
        });
        const oxa::ExclusiveGuard guard(m_lock);
        AddReference(service, appId, filterId);
        takeBack.Dismiss();
        return result::Ok;
    });
}

ResultCode DynamicHook::uninstallHook(uint32_t appId, uint32_t filterId) noexcept {
    return Boundary([&] {
        const oxa::CriticalSection::Guard changing(m_changeLock);
        uint32_t functionMi = 0;
        {
            const oxa::ExclusiveGuard guard(m_lock);
            const auto [first, last] = m_filterHooks.equal_range(filterId);
            const auto filter =
                std::find_if(first, last, [&](const auto& entry) { return entry.second.appId == appId; });
            if (filter == last)
                return result::NotFound;
            functionMi = filter->second.functionMi;
            m_filterHooks.erase(filter);
            if (--m_hooks.at(functionMi).references != 0)
                return result::Ok;
            m_hooks.erase(functionMi);
        }
        return ReportIfFailed(QRT_UninstallCustomSDTHandler(ContextOf(*m_connection), functionMi));
    });
}

ResultCode DynamicHook::Describe(const SystemServiceInfo& service, QRTIF_CUSTOM_SDT_HANDLER& handler) const {
    const Config::Arguments* arguments = m_config.FindArguments(service.argumentListId);
    if (!arguments) {
        ZORV_TRACE(Error) << "No argument list found for argument list id = " << service.argumentListId;
        return result::NotFound;
    }
    if (arguments->size() > QRTIF_CUSTOM_SDT_HANDLER::MaxArguments)
        return result::InvalidSize;

    handler = {.m_Option = static_cast<uint8_t>(service.option),
               .m_FunctionMi = static_cast<uint16_t>(service.functionMi),
               .m_Values = {service.values[0], service.values[1], service.values[2]}};
    for (const ArgumentDescriptor& descriptor : *arguments) {
        const auto argument = ToDriverArgument(descriptor);
        if (!argument) {
            ZORV_TRACE(Error) << "Unknown type " << static_cast<int32_t>(descriptor.type);
            return result::InvalidArgument;
        }
        handler.m_Arguments[handler.m_ArgumentCount++] = *argument;
    }
    return result::Ok;
}

void DynamicHook::AddReference(const SystemServiceInfo& service, uint32_t appId, uint32_t filterId) {
    const auto filter = m_filterHooks.emplace(filterId, FilterHookEntry{appId, service.functionMi});
    oxa::ScopeExit forget([&] { m_filterHooks.erase(filter); });
    ++m_hooks.try_emplace(service.functionMi, HookEntry{service.serviceId}).first->second.references;
    forget.Dismiss();
}

} // namespace zorv
