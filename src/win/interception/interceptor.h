#pragma once

#include "interception/shared_backend.h"

namespace zorv {

/// One application's way to the shared back end: it adds the application's id to each call.
class Interceptor : public Component<oxa::Generations<IInterceptor085b, IInterceptor085>,
                                     oxa::Generations<IInterceptor0811, IInterceptor0810, IInterceptor089>> {
public:
    /// Names the class in a failed creation. No query answers it.
    static constexpr oxa::InterfaceId Id = 0x62f41068;

    /// Throws.
    static oxa::objptr_t<Interceptor> Create(oxa::IServiceLocator* locator, IApplication0811& application);

    Interceptor(oxa::IServiceLocator* locator, IApplication0811& application);
    /// The application goes after the back end, so that no handler runs for an application that is gone.
    ~Interceptor() { m_backend.GiveBack(std::move(m_application)); }

    ResultCode OXA_CALL CreateFilter(IFilter** filter) override;
    ResultCode OXA_CALL CreateNonBlockingFilter(IFilter** filter) override;
    ResultCode OXA_CALL SubmitFilter(IFilter* filter, IEventHandler085* handler) override;
    ResultCode OXA_CALL SubmitFilter(IFilter* filter, IEventHandler089* handler) override;
    ResultCode OXA_CALL SendFilterRequest3fa(uint32_t filterId) override;
    ResultCode OXA_CALL SendFilterRequest3fb(uint32_t filterId) override;
    ResultCode OXA_CALL RemoveFilter(uint32_t filterId) override;
    ResultCode OXA_CALL RemoveAllFilters(IEventHandler085* handler) override;
    ResultCode OXA_CALL RemoveAllFilters(IEventHandler089* handler) override;
    ResultCode OXA_CALL CreatePidList(IPidList** list) override;
    ResultCode OXA_CALL AttachHandlerToFilter(uint32_t filterId, IEventHandler085* handler) override;
    ResultCode OXA_CALL AttachHandlerToFilter(uint32_t filterId, IEventHandler089* handler) override;
    ResultCode OXA_CALL DetachHandlerFromFilter(uint32_t filterId) override;
    ResultCode OXA_CALL DetachHandler(IEventHandler085* handler) override;
    ResultCode OXA_CALL DetachHandler(IEventHandler089* handler) override;

    ResultCode OXA_CALL SaveFiltersPermanently() override;
    ResultCode OXA_CALL DeletePersistentFilters() override;
    ResultCode OXA_CALL SendApplicationFlag403(bool flag) override;
    ResultCode OXA_CALL LookupFilterByPersistentIdentifier(const oxa::guid_t& id, uint32_t* filterId) override;
    ResultCode OXA_CALL DisableOfflineLog(IEventEnumerator** events) override;

private:
    /// The handler as the dispatcher calls it. Throws when there is no memory for an adapter.
    EventHandlerInfo Describe(IEventHandler085* handler) const;
    static EventHandlerInfo Describe(IEventHandler089* handler) noexcept { return {handler, handler}; }

    ResultCode Submit(IFilter* filter, const EventHandlerInfo& info);

    oxa::objptr_t<IApplication0811> m_application;
    uint32_t m_appId = 0;
    SharedBackend m_backend;
};

} // namespace zorv
