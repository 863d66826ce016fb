#include "utils/driver_component.h"

namespace zorv {

oxa::objptr_t<IDriverConnection> GetDriverConnection(oxa::IServiceLocator* locator) {
    oxa::objptr_t<IDriverConnection> connection;
    if (Failed(oxa::GetService(locator, connection)))
        throw std::runtime_error("GetDriverConnection failed");
    return connection;
}

QRT_CLIENT_CONTEXT* ContextOf(IDriverConnection& connection) noexcept {
    QRT_CLIENT_CONTEXT* context = nullptr;
    connection.GetContext(&context);
    return context;
}

} // namespace zorv
