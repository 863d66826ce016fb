#include "sim/windows/services.h"

namespace sim {

// A service's handle is the address of its state.
Services::Services(HMODULE module) {
    m_imports.push_back(
        SIM_REPLACE(module, OpenSCManagerW, [this](auto...) { return Refuses() ? nullptr : Open(this); }));
    m_imports.push_back(SIM_REPLACE(module, OpenServiceW, [this](auto, SC_HANDLE, LPCWSTR name, DWORD) {
        const auto service = states.find(name);
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return Refuses() || service == states.end() ? nullptr : Open(&service->second);
    }));
    m_imports.push_back(
        SIM_REPLACE(module, QueryServiceStatus, [this](auto, SC_HANDLE service, SERVICE_STATUS* status) {
            if (Refuses())
                return FALSE;
            status->dwCurrentState = *reinterpret_cast<DWORD*>(service);
            return TRUE;
        }));
    m_imports.push_back(SIM_REPLACE(module, CloseServiceHandle, [this](auto...) {
        --m_openHandles;
        return TRUE;
    }));
}

bool Services::Refuses() {
    if (!failure.Strikes())
        return false;
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

SC_HANDLE Services::Open(void* object) {
    ++m_openHandles;
    return static_cast<SC_HANDLE>(object);
}

} // namespace sim
