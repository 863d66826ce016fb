#include "interception/application_factory.h"

#include "driver_client/application_requests.h"
#include "interception/application.h"

namespace zorv {

template <class Interface>
ResultCode ApplicationFactory::RegisterApplicationHelper(uint32_t value1, uint32_t value2, uint32_t value3,
                                                         uint32_t value4, uint32_t value5,
                                                         Interface** application) noexcept {
    const ApplicationRegistrationRecord record = {
        .m_Value1 = value1, .m_Value3 = value3, .m_Value2 = value2, .m_Value4 = value4, .m_Value5 = value5};
    return HandOutObject(application, [&] { return Application::Register(Locator(), record); });
}

ResultCode OXA_CALL ApplicationFactory::RegisterApplication(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t,
                                                            IApplication085** application) {
    return RegisterApplicationHelper(value1, value2, value3, 0, 0, application);
}

ResultCode OXA_CALL ApplicationFactory::RegisterApplication(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t,
                                                            IApplication089** application) {
    return RegisterApplicationHelper(value1, value2, value3, 0, 0, application);
}

ResultCode OXA_CALL ApplicationFactory::RegisterApplication0810(uint32_t value1, uint32_t value2, uint32_t value3,
                                                                uint32_t, uint32_t, IApplication0810** application) {
    return RegisterApplicationHelper(value1, value2, value3, 0, 0, application);
}

ResultCode OXA_CALL ApplicationFactory::RegisterApplication(uint32_t value1, uint32_t value2, uint32_t value3,
                                                            uint32_t value4, uint32_t value5,
                                                            IApplication0811** application) {
    return RegisterApplicationHelper(value1, value2, value3, value4, value5, application);
}

} // namespace zorv
