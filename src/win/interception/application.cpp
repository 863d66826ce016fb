#include "interception/application.h"

#include "driver_client/application_requests.h"
#include "driver_client/collection_requests.h"
#include "interception/collection.h"
#include "interception/interceptor.h"

#include <oxa/util/scope_exit.h>

namespace zorv {

oxa::objptr_t<Application> Application::Register(oxa::IServiceLocator* locator,
                                                 const ApplicationRegistrationRecord& record) {
    const auto connection = GetDriverConnection(locator);
    QRT_CLIENT_CONTEXT* const context = ContextOf(*connection);
    uint32_t appId = 0;
    ThrowIfFailed(QRT_AgApplicationRegisterEx(context, &record, &appId), "QRT_AgApplicationRegisterEx failed");

    oxa::ScopeExit giveBack([&] { QRT_AgApplicationUnregister(context, appId); });
    oxa::objptr_t<Application> application;
    ThrowIfError(oxa::Construct(locator, application, connection.get(), appId));
    giveBack.Dismiss();
    return application;
}

Application::Application(oxa::IServiceLocator* locator, IDriverConnection* connection, uint32_t appId)
    : DriverComponent(locator, connection), m_appId(appId) {}

Application::~Application() {
    QRT_AgApplicationUnregister(Context(), m_appId);
    // Events that the driver had sent before still come.
    SharedBackend::ForgetApplication(m_appId);
}

template <class Interface>
ResultCode Application::CreateInterceptorAs(Interface** interceptor) noexcept {
    return HandOutObject(interceptor, [&] { return Interceptor::Create(Locator(), *this); });
}

ResultCode OXA_CALL Application::CreateInterceptor(IInterceptor085** interceptor) {
    return CreateInterceptorAs(interceptor);
}

ResultCode OXA_CALL Application::CreateInterceptor(IInterceptor089** interceptor) {
    return CreateInterceptorAs(interceptor);
}

ResultCode OXA_CALL Application::CreateInterceptor(IInterceptor0810** interceptor) {
    return CreateInterceptorAs(interceptor);
}

ResultCode OXA_CALL Application::CreateInterceptor(IInterceptor0811** interceptor) {
    return CreateInterceptorAs(interceptor);
}

ResultCode OXA_CALL Application::ResetVerdictCache() {
    ZORV_TRACE(Warning) << "Reset verdict cache for application = " << m_appId;
    return ReportIfFailed(QRT_AgResetVerdictCache(Context(), m_appId));
}

ResultCode OXA_CALL Application::GetDriverClientContext(QRT_CLIENT_CONTEXT** context) {
    return HandOut(Context(), context);
}

ResultCode OXA_CALL Application::GetCollections(IApplicationCollections** collections) {
    return QueryInterface(IApplicationCollections::Id, reinterpret_cast<void**>(collections));
}

ResultCode OXA_CALL Application::SaveFiltersPermanently() {
    return ReportIfFailed(QRT_AgFilterSavePermanent(Context(), m_appId));
}

ResultCode OXA_CALL Application::GetApplicationId(uint32_t* id) {
    return HandOut(m_appId, id);
}

ResultCode OXA_CALL Application::QueryApplicationValue(uint32_t* value) {
    return ReportIfFailed(QRT_AgRequest404(Context(), m_appId, value));
}

ResultCode OXA_CALL Application::CreateCollection(CollectionType type, ICollection** collection) {
    return HandOutObject(collection,
                         [&] { return CreateDriverCollection(*this, Locator(), Context(), type, nullptr); });
}

ResultCode OXA_CALL Application::CreatePersistentCollection(const oxa::guid_t& id, CollectionType type,
                                                            ICollection** collection) {
    return HandOutObject(collection, [&] { return CreateDriverCollection(*this, Locator(), Context(), type, &id); });
}

ResultCode OXA_CALL Application::DeletePersistentCollection(const oxa::guid_t& id) {
    return ReportIfFailed(QRT_DeletePersistentCollection(Context(), m_appId, id));
}

ResultCode OXA_CALL Application::OpenCollection(const oxa::guid_t& id, CollectionType type, ICollection** collection) {
    return HandOutObject(collection, [&] { return OpenDriverCollection(*this, Locator(), Context(), type, id); });
}

} // namespace zorv
