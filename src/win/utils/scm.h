#pragma once

// The service control manager. A failed call is thrown as a `ZorvppException`.

#include <oxa/system/handle.h>

#include <winsvc.h>

#include <cstdint>

namespace zorv {

struct ServiceHandleTraits {
    using Type = SC_HANDLE;
    static SC_HANDLE Empty() noexcept { return nullptr; }
    static void Close(SC_HANDLE handle) noexcept { CloseServiceHandle(handle); }
};

using ServiceHandleHolder = oxa::UniqueHandle<ServiceHandleTraits>;

/// The local machine's, with all access.
ServiceHandleHolder OpenServiceControlManager();

/// `SERVICE_RUNNING` or one of its kin. A service that is not installed is a failure.
uint32_t QueryServiceState(const wchar_t* name, const ServiceHandleHolder& manager);

} // namespace zorv
