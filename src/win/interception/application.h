#pragma once

#include "utils/driver_component.h"

#include <zorv/interception.h>

struct ApplicationRegistrationRecord;

namespace zorv {

/// One registration with the driver.
class Application : public DriverComponent<IApplication085, IApplication089, IApplication0810, IApplication0811,
                                           IApplicationCollections> {
public:
    /// Throws, and then leaves nothing registered.
    static oxa::objptr_t<Application> Register(oxa::IServiceLocator* locator,
                                               const ApplicationRegistrationRecord& record);

    /// Takes over the duty to unregister.
    Application(oxa::IServiceLocator* locator, IDriverConnection* connection, uint32_t appId);
    ~Application();

    ResultCode OXA_CALL CreateInterceptor(IInterceptor085** interceptor) override;
    ResultCode OXA_CALL CreateInterceptor(IInterceptor089** interceptor) override;
    ResultCode OXA_CALL CreateInterceptor(IInterceptor0810** interceptor) override;
    ResultCode OXA_CALL CreateInterceptor(IInterceptor0811** interceptor) override;
    ResultCode OXA_CALL ResetVerdictCache() override;
    ResultCode OXA_CALL GetDriverClientContext(QRT_CLIENT_CONTEXT** context) override;
    ResultCode OXA_CALL GetCollections(IApplicationCollections** collections) override;
    ResultCode OXA_CALL SaveFiltersPermanently() override;
    ResultCode OXA_CALL GetApplicationId(uint32_t* id) override;
    ResultCode OXA_CALL QueryApplicationValue(uint32_t* value) override;

    ResultCode OXA_CALL CreateCollection(CollectionType type, ICollection** collection) override;
    ResultCode OXA_CALL CreatePersistentCollection(const oxa::guid_t& id, CollectionType type,
                                                   ICollection** collection) override;
    ResultCode OXA_CALL DeletePersistentCollection(const oxa::guid_t& id) override;
    ResultCode OXA_CALL OpenCollection(const oxa::guid_t& id, CollectionType type, ICollection** collection) override;

private:
    template <class Interface>
    ResultCode CreateInterceptorAs(Interface** interceptor) noexcept;

    const uint32_t m_appId;
};

} // namespace zorv
