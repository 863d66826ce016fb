#include "process_manager/process_tools.h"

#include "driver_client/process_requests.h"
#include "process_manager/process_control.h"
#include "process_manager/process_list.h"

#include <algorithm>

namespace zorv {

ResultCode OXA_CALL ProcessTools::QueryInterface(oxa::InterfaceId id, void** out) {
    const bool isAlias = std::ranges::find(AliasIds, id) != std::end(AliasIds);
    return DriverComponent::QueryInterface(isAlias ? IProcessTools::Id : id, out);
}

ResultCode OXA_CALL ProcessTools::CreateProcessList(IProcessList** list) {
    if (!list)
        return result::InvalidArgument;
    oxa::objptr_t<ProcessList> created;
    if (const ResultCode code = oxa::Construct(Locator(), created); Failed(code))
        return code;
    if (const HRESULT hr = created->TakeSnapshot(Connection()); FAILED(hr))
        return oxa::HResultToResult(hr);
    *list = created.detach();
    return result::Ok;
}

ResultCode OXA_CALL ProcessTools::Terminate(uint32_t pid) {
    return ReportIfFailed(QRT_TerminateProcess(Context(), pid));
}

ResultCode OXA_CALL ProcessTools::TerminateWithExitStatus(uint32_t pid, uint32_t exitStatus) {
    return oxa::HResultToResult(QRT_TerminateProcessWithExitStatus(Context(), pid, exitStatus));
}

ResultCode OXA_CALL ProcessTools::GetFlags(uint32_t pid, uint32_t& flags) {
    return ReportIfFailed(process_control::GetFlags(Context(), pid, flags));
}

ResultCode OXA_CALL ProcessTools::UpdateFlags(uint32_t pid, uint32_t firstMask, uint32_t secondMask) {
    return ReportIfFailed(process_control::UpdateFlags(Context(), pid, firstMask, secondMask));
}

ResultCode OXA_CALL ProcessTools::IsSystemCriticalProcess(uint32_t pid, bool& critical) {
    return process_control::IsSystemCritical(Tracer(), pid, critical);
}

ResultCode OXA_CALL ProcessTools::TerminateAndWait(uint32_t pid, uint32_t timeoutMs) {
    return Boundary([&] { return process_control::TerminateAndWait(pid, timeoutMs, [&] { return Terminate(pid); }); });
}

ResultCode OXA_CALL ProcessTools::TerminateWithExitStatusAndWait(uint32_t pid, uint32_t exitStatus,
                                                                 uint32_t timeoutMs) {
    const auto terminate = [&] { return TerminateWithExitStatus(pid, exitStatus); };
    return Boundary([&] { return process_control::TerminateAndWait(pid, timeoutMs, terminate); });
}

} // namespace zorv
