#include "interception/interceptor.h"

#include "interception/filter.h"
#include "interception/interceptor_handler_adapter.h"
#include "interception/pid_list.h"

namespace zorv {

oxa::objptr_t<Interceptor> Interceptor::Create(oxa::IServiceLocator* locator, IApplication0811& application) {
    return CreateInstance<Interceptor, Interceptor>(locator, application);
}

Interceptor::Interceptor(oxa::IServiceLocator* locator, IApplication0811& application)
    : Component(locator), m_application(&application), m_backend(locator) {
    ThrowIfError(application.GetApplicationId(&m_appId));
}

ResultCode OXA_CALL Interceptor::CreateFilter(IFilter** filter) {
    return HandOutObject(filter, [&] { return Filter::Create(Locator(), m_appId, true); });
}

ResultCode OXA_CALL Interceptor::CreateNonBlockingFilter(IFilter** filter) {
    return HandOutObject(filter, [&] { return Filter::Create(Locator(), m_appId, false); });
}

ResultCode OXA_CALL Interceptor::SubmitFilter(IFilter* filter, IEventHandler085* handler) {
    return Boundary([&] { return Submit(filter, Describe(handler)); });
}

ResultCode OXA_CALL Interceptor::SubmitFilter(IFilter* filter, IEventHandler089* handler) {
    return Submit(filter, Describe(handler));
}

ResultCode OXA_CALL Interceptor::SendFilterRequest3fa(uint32_t filterId) {
    return m_backend->FilterRequest3fa({m_appId, filterId});
}

ResultCode OXA_CALL Interceptor::SendFilterRequest3fb(uint32_t filterId) {
    return m_backend->FilterRequest3fb({m_appId, filterId});
}

ResultCode OXA_CALL Interceptor::RemoveFilter(uint32_t filterId) {
    return m_backend->RemoveFilter({m_appId, filterId});
}

ResultCode OXA_CALL Interceptor::RemoveAllFilters(IEventHandler085* handler) {
    return m_backend->RemoveAllFilters(m_appId, {handler, nullptr});
}

ResultCode OXA_CALL Interceptor::RemoveAllFilters(IEventHandler089* handler) {
    return m_backend->RemoveAllFilters(m_appId, Describe(handler));
}

ResultCode OXA_CALL Interceptor::CreatePidList(IPidList** list) {
    return HandOutObject(list, [&] { return PidList::Create(Locator(), *m_application); });
}

ResultCode OXA_CALL Interceptor::AttachHandlerToFilter(uint32_t filterId, IEventHandler085* handler) {
    return Boundary([&] { return m_backend->AttachHandlerToFilter({m_appId, filterId}, Describe(handler)); });
}

ResultCode OXA_CALL Interceptor::AttachHandlerToFilter(uint32_t filterId, IEventHandler089* handler) {
    return m_backend->AttachHandlerToFilter({m_appId, filterId}, Describe(handler));
}

ResultCode OXA_CALL Interceptor::DetachHandlerFromFilter(uint32_t filterId) {
    return Boundary([&] { return m_backend->Dispatcher().DetachHandlerFromFilter({m_appId, filterId}); });
}

ResultCode OXA_CALL Interceptor::DetachHandler(IEventHandler085* handler) {
    return Boundary([&] { return m_backend->Dispatcher().DetachHandler({handler, nullptr}); });
}

ResultCode OXA_CALL Interceptor::DetachHandler(IEventHandler089* handler) {
    return Boundary([&] { return m_backend->Dispatcher().DetachHandler(Describe(handler)); });
}

ResultCode OXA_CALL Interceptor::SaveFiltersPermanently() {
    return m_backend->SaveFiltersPermanently(m_appId);
}

ResultCode OXA_CALL Interceptor::DeletePersistentFilters() {
    return m_backend->DeletePersistentFilters(m_appId);
}

ResultCode OXA_CALL Interceptor::SendApplicationFlag403(bool flag) {
    return m_backend->ApplicationRequest403(m_appId, flag);
}

ResultCode OXA_CALL Interceptor::LookupFilterByPersistentIdentifier(const oxa::guid_t& id, uint32_t* filterId) {
    return filterId ? m_backend->LookupFilterByPersistentIdentifier(m_appId, id, *filterId) : result::InvalidArgument;
}

ResultCode OXA_CALL Interceptor::DisableOfflineLog(IEventEnumerator** events) {
    return m_backend->DisableOfflineLog(m_appId, events);
}

EventHandlerInfo Interceptor::Describe(IEventHandler085* handler) const {
    if (!handler)
        return {};
    return {handler, CreateInstance<InterceptorHandlerAdapter, IEventHandler089>(Locator(), *handler)};
}

ResultCode Interceptor::Submit(IFilter* filter, const EventHandlerInfo& info) {
    return filter ? m_backend->SubmitFilter(static_cast<Filter&>(*filter), info) : result::InvalidArgument;
}

} // namespace zorv
