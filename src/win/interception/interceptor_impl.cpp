#include "interception/interceptor_impl.h"

#include "interception/event_enumerator.h"
#include "interception/filter.h"

#include <oxa/util/scope_exit.h>

namespace zorv {

InterceptorImpl::InterceptorImpl(oxa::IServiceLocator* locator)
    : ServiceUser(locator), m_connection(GetDriverConnection(locator)),
      m_dynamicHook(std::make_shared<DynamicHook>(locator)) {
    ThrowIfError(m_persistentOrder.Init(), "Can't create the lock of persistent filters");
    const auto services = BackendServices::Gather(locator);
    if (Failed(m_dynamicHook->initialize(services)))
        ZORV_TRACE(Error) << "Can't initialize dynamic hooks";
    m_dispatcher = MessageDispatcher::Create(locator, services.performanceMonitor.get(), m_dynamicHook);
    ZORV_TRACE(Warning) << "Message dispatcher created";
}

ResultCode InterceptorImpl::SubmitFilter(Filter& filter, const EventHandlerInfo& info) noexcept {
    return Boundary([&] {
        std::optional<oxa::SharedGuard> order;
        if (filter.KeptByDriver())
            order.emplace(m_persistentOrder);
        if (filter.Function().IsDynamicHook())
            SubmitDynamicHookFilter(filter);
        else
            AddFilterToDriver(filter);
        const CompoundFilterId id = {filter.AppId(), filter.FilterId()};
        const FunctionID& function = filter.Function();
        ZORV_TRACE(Detail) << "Filter submitted: "
                           << " filterId = " << id.filterId << std::hex << " AppId = " << id.appId
                           << " HookId = " << function.hookId << " Major = " << function.major
                           << " Minor = " << function.minor;

        // Left in the driver, it would raise events that nobody takes, and the client would not know to remove it.
        oxa::ScopeExit takeBack([&] { Boundary([&] { RemoveFilterFromDriver(id); }); });
        m_dispatcher->RegisterFilter(info, id, filter.KeptByDriver());
        takeBack.Dismiss();
    });
}

ResultCode InterceptorImpl::RemoveFilter(const CompoundFilterId& id) noexcept {
    return Boundary([&] {
        RefuseToWaitForCaller({&id, 1});
        // Another removal of the filter may have taken its record, and waits for the handler's calls: so does this one.
        if (const void* const identity = RemoveCheckedFilter(id, false))
            m_dispatcher->WaitUntilIdle({identity, nullptr});
    });
}

ResultCode InterceptorImpl::RemoveAllFilters(uint32_t appId, const EventHandlerInfo& info) noexcept {
    const Where where = Where::current();
    return Boundary([&] {
        // Clients call this before they destroy the handler, so it must be out of reach whatever the driver says.
        const CompoundFilterIds ids = [&] {
            try {
                return m_dispatcher->GetFilterIdsByHandler(appId, info);
            } catch (const std::bad_alloc&) {
                // Without a list of its filters the handler still goes out of reach, and its calls end first.
                m_dispatcher->DetachHandlerOfApplication(appId, info);
                m_dispatcher->WaitUntilIdle(info);
                throw;
            }
        }();
        RefuseToWaitForCaller(ids);
        // Checked as a whole: another thread that removes the handler's other filters meanwhile cannot stop it halfway.
        ResultCode firstFailure = result::Ok;
        for (const CompoundFilterId& id : ids) {
            if (const ResultCode code = Boundary([&] { RemoveCheckedFilter(id, true); }, where); Failed(code)) {
                m_dispatcher->DetachHandlerFromFilter(id);
                firstFailure = Failed(firstFailure) ? firstFailure : code;
            }
        }
        // Also when another removal has taken the records meanwhile, and waits for the handler's calls.
        m_dispatcher->WaitUntilIdle(info);
        return firstFailure;
    });
}

ResultCode InterceptorImpl::AttachHandlerToFilter(const CompoundFilterId& id, const EventHandlerInfo& info) noexcept {
    return Boundary([&] {
        const ResultCode code = m_dispatcher->AttachHandler(id, info);
        return code == result::NotFound ? AttachToDriverFilter(id, info) : code;
    });
}

ResultCode InterceptorImpl::FilterRequest3fa(const CompoundFilterId& id) const noexcept {
    return ReportIfFailed(QRT_AgRequest3fa(Context(), id.appId, id.filterId));
}

ResultCode InterceptorImpl::FilterRequest3fb(const CompoundFilterId& id) const noexcept {
    return ReportIfFailed(QRT_AgRequest3fb(Context(), id.appId, id.filterId));
}

ResultCode InterceptorImpl::SaveFiltersPermanently(uint32_t appId) const noexcept {
    if (const HRESULT hr = QRT_AgFilterSavePermanent(Context(), appId); FAILED(hr))
        return Report(HResultError(hr) << "QRT_AgFilterSavePermanent failed. appId = " << appId);
    return result::Ok;
}

ResultCode InterceptorImpl::DeletePersistentFilters(uint32_t appId) noexcept {
    return Boundary([&] {
        RefuseToWaitForCaller(m_dispatcher->GetPersistentFilterIds(appId));
        {
            const oxa::ExclusiveGuard order(m_persistentOrder);
            ThrowIfFailed(QRT_AgFilterDeletePermanent(Context(), appId));
            m_dispatcher->MarkPersistentFiltersDeleted(appId);
        }
        m_dispatcher->RemovePersistentFilters(appId, [&](const CompoundFilterId& id) { ReleaseHook(id); });
    });
}

ResultCode InterceptorImpl::ApplicationRequest403(uint32_t appId, bool flag) const noexcept {
    return ReportIfFailed(QRT_AgRequest403(Context(), appId, flag));
}

ResultCode InterceptorImpl::LookupFilterByPersistentIdentifier(uint32_t appId, const oxa::guid_t& id,
                                                               uint32_t& filterId) const noexcept {
    return Boundary([&] {
        void* description = nullptr;
        ThrowIfFailed(QRT_AgFilterTransmit3(Context(), appId, &id, &description));
        filterId = static_cast<const FilterDescriptionHead*>(description)->m_FilterId;
        m_connection->FreeMemory(description);
    });
}

ResultCode InterceptorImpl::DisableOfflineLog(uint32_t appId, IEventEnumerator** events) const noexcept {
    if (!events)
        return result::InvalidArgument;
    return Boundary([&] { *events = EventEnumerator::Create(Locator(), Context(), appId, m_dynamicHook).detach(); });
}

void InterceptorImpl::AddFilterToDriver(Filter& filter) const {
    const std::vector<uint32_t> schedule = filter.Schedule().BuildDriverBlock();
    const auto parameters = filter.GetParameters();

    qrt::FilterSettings settings = filter.Settings();
    settings.schedule = schedule.empty() ? nullptr : schedule.data();
    settings.parameters = parameters.empty() ? nullptr : parameters.data();
    settings.parameterCount = parameters.size();

    uint32_t filterId = 0;
    ThrowIfFailed(QRT_AgFilterAdd(Context(), settings, &filterId));
    filter.SetFilterId(filterId);
}

/// The client's filter names the service by its id, and is left with the driver's number for it.
void InterceptorImpl::SubmitDynamicHookFilter(Filter& filter) const {
    FunctionID function = filter.Function();
    const uint32_t serviceId = function.minor;
    ThrowIfError(m_dynamicHook->getFunctionMiByServiceId(serviceId, function.minor));
    filter.SetFunctionId(&function);
    AddFilterToDriver(filter);

    const ResultCode code = m_dynamicHook->installHook(serviceId, filter.AppId(), filter.FilterId());
    if (Succeeded(code))
        return;
    ZORV_TRACE(Error) << "Dynamic hook installation failed. m_appId = " << filter.AppId()
                      << " m_filterId = " << filter.FilterId() << " res = " << std::hex << code;
    if (const HRESULT hr = QRT_AgFilterDel(Context(), filter.AppId(), filter.FilterId()); FAILED(hr))
        ZORV_TRACE(Error) << "QRT_AgFilterDel for dynamic hook failed. hr = " << std::hex << hr;
    throw ZorvppException(code);
}

/// A filter that only the driver knows was saved by an earlier run, and so is persistent.
ResultCode InterceptorImpl::AttachToDriverFilter(const CompoundFilterId& id, const EventHandlerInfo& info) {
    const oxa::SharedGuard order(m_persistentOrder);
    uint32_t size = 0;
    if (const HRESULT hr = QRT_AgFilterTransmit3SizeGet(Context(), id.appId, id.filterId, nullptr, &size); FAILED(hr)) {
        ZORV_TRACE(Warning) << "QRT_AgFilterTransmit3SizeGet failed. hr = " << std::hex << hr;
        return result::NotFound;
    }
    m_dispatcher->RegisterFilter(info, id, true);
    return result::Ok;
}

void InterceptorImpl::RefuseToWaitForCaller(std::span<const CompoundFilterId> ids) const {
    // Nothing has changed yet, so that a later call from another thread can do it all.
    if (m_dispatcher->WouldWaitForCaller(ids))
        throw ZorvppException(result::InvalidState) << "A handler cannot remove its own last filter inside its call";
}

const void* InterceptorImpl::RemoveCheckedFilter(const CompoundFilterId& id, bool listed) const {
    const std::optional<const void*> identity = m_dispatcher->BeginRemoval(id);
    const bool counted = identity.has_value();
    const oxa::ScopeExit end([&] {
        if (counted)
            Boundary([&] { m_dispatcher->EndRemoval(id); });
    });
    HRESULT hr = DeleteFromDriver(id);
    if (hr == qrt::NotFound && (listed || counted)) {
        // A deletion of the application's persistent filters marks what the driver has deleted before it lets go.
        const oxa::SharedGuard order(m_persistentOrder);
        if (m_dispatcher->IsRemovedElsewhere(id))
            hr = S_OK;
    }
    ThrowIfDeleteFailed(hr, id);
    m_dispatcher->RemoveFilter(id);
    return identity.value_or(nullptr);
}

void InterceptorImpl::RemoveFilterFromDriver(const CompoundFilterId& id) const {
    ThrowIfDeleteFailed(DeleteFromDriver(id), id);
}

HRESULT InterceptorImpl::DeleteFromDriver(const CompoundFilterId& id) const noexcept {
    ReleaseHook(id);
    return QRT_AgFilterDel(Context(), id.appId, id.filterId);
}

void InterceptorImpl::ThrowIfDeleteFailed(HRESULT hr, const CompoundFilterId& id, Where where) {
    if (FAILED(hr)) {
        throw HResultError(hr, where) << "QRT_AgFilterDel failed. m_appId = " << id.appId
                                      << " filterId = " << id.filterId;
    }
}

void InterceptorImpl::ReleaseHook(const CompoundFilterId& id) const noexcept {
    const ResultCode code = m_dynamicHook->uninstallHook(id.appId, id.filterId);
    if (Failed(code) && code != result::NotFound)
        ZORV_TRACE(Error) << "uninstallHook failed. res = " << std::hex << code;
}

} // namespace zorv
