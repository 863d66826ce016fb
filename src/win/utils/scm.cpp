#include "utils/scm.h"

#include "utils/errors.h"

namespace zorv {

ServiceHandleHolder OpenServiceControlManager() {
    ServiceHandleHolder manager(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        throw LastError();
    return manager;
}

uint32_t QueryServiceState(const wchar_t* name, const ServiceHandleHolder& manager) {
    const ServiceHandleHolder service(OpenServiceW(manager.Get(), name, SERVICE_QUERY_STATUS));
    if (!service)
        throw LastError();
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.Get(), &status))
        throw LastError();
    return status.dwCurrentState;
}

} // namespace zorv
