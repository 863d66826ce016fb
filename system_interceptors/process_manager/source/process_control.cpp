#include "process_manager/process_control.h"

#include "driver_client/process_requests.h"

#include <winternl.h>

namespace zorv::process_control {

ResultCode IsSystemCritical(oxa::ITracer* tracer, uint32_t pid, bool& critical) noexcept {
    const oxa::KernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
    if (!process)
        return TracedErrorReport(tracer, LastError())
               << "Can't open process for PROCESS_QUERY_INFORMATION. pid = " << pid;

    ULONG breaks = 0;
    const NTSTATUS status =
        NtQueryInformationProcess(process.Get(), ProcessBreakOnTermination, &breaks, sizeof breaks, nullptr);
    if (!NT_SUCCESS(status)) {
        return TracedErrorReport(tracer, result::Unspecified)
               << "NTSTATUS = 0x" << oxa::MakeHexFormat(status) << ". NtQueryInformationProcess failed. pid = " << pid;
    }
    critical = breaks != 0;
    return result::Ok;
}

HRESULT GetFlags(QRT_CLIENT_CONTEXT* context, uint32_t pid, uint32_t& flags) noexcept {
    return pid != 0 ? QRT_GetProcessFlags(context, pid, &flags) : E_INVALIDARG;
}

HRESULT UpdateFlags(QRT_CLIENT_CONTEXT* context, uint32_t pid, uint32_t firstMask, uint32_t secondMask) noexcept {
    return pid != 0 ? QRT_UpdateProcessFlags(context, {pid, firstMask, secondMask}) : E_INVALIDARG;
}

oxa::KernelHandle OpenForWaiting(uint32_t pid) {
    oxa::KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process)
        throw LastError();
    return process;
}

ResultCode WaitForEnd(const oxa::KernelHandle& process, uint32_t timeoutMs) {
    switch (WaitForSingleObject(process.Get(), timeoutMs)) {
    case WAIT_OBJECT_0:
        return result::Ok;
    case WAIT_TIMEOUT:
        return result::OperationTimeout;
    default:
        throw LastError();
    }
}

} // namespace zorv::process_control
