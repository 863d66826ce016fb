#include "process_manager/process_manager.h"

#include "driver_client/process_requests.h"
#include "process_manager/process_control.h"
#include "process_manager/process_enumerator.h"
#include "utils/driver_component.h"

namespace system_interceptors::process_manager {

namespace process_control = zorv::process_control;
namespace result = oxa::result;

ResultCode ProcessManager::FinalConstruct() {
    return Boundary([&] {
        m_connection = zorv::GetDriverConnection(Locator());
        m_context = zorv::ContextOf(*m_connection);
    });
}

ResultCode OXA_CALL ProcessManager::Enumerate(IProcessEnumerator** enumerator) {
    return HandOutObject(enumerator, [&] {
        oxa::objptr_t<ProcessEnumerator> created;
        zorv::ThrowIfError<ZorvppException>(oxa::CreateWithFinalConstruct(Locator(), created));
        return created;
    });
}

ResultCode OXA_CALL ProcessManager::GetInformation(uint32_t, IProcess**) {
    return result::NotImplemented;
}

ResultCode OXA_CALL ProcessManager::GetInformationByUniqueId(const uint64_t&, IProcess**) {
    return result::NotImplemented;
}

ResultCode OXA_CALL ProcessManager::IsSystemCriticalProcess(uint32_t pid, bool& critical) const {
    return process_control::IsSystemCritical(Tracer(), pid, critical);
}

ResultCode OXA_CALL ProcessManager::Terminate(uint32_t pid) {
    return ReportIfFailed(QRT_TerminateProcess(m_context, pid));
}

ResultCode OXA_CALL ProcessManager::TerminateWithExitStatus(uint32_t pid, uint32_t exitStatus) {
    return ReportIfFailed(QRT_TerminateProcessWithExitStatus(m_context, pid, exitStatus));
}

ResultCode OXA_CALL ProcessManager::TerminateAndWait(uint32_t pid, uint32_t timeoutMs) {
    return Boundary([&] { return process_control::TerminateAndWait(pid, timeoutMs, [&] { return Terminate(pid); }); });
}

ResultCode OXA_CALL ProcessManager::TerminateWithExitStatusAndWait(uint32_t pid, uint32_t exitStatus,
                                                                   uint32_t timeoutMs) {
    const auto terminate = [&] { return TerminateWithExitStatus(pid, exitStatus); };
    return Boundary([&] { return process_control::TerminateAndWait(pid, timeoutMs, terminate); });
}

ResultCode OXA_CALL ProcessManager::GetFlags(uint32_t pid, uint64_t& flags) const {
    uint32_t lowHalf = 0;
    const ResultCode code = ReportIfFailed(process_control::GetFlags(m_context, pid, lowHalf));
    if (oxa::Succeeded(code))
        flags = lowHalf;
    return code;
}

ResultCode OXA_CALL ProcessManager::UpdateFlags(uint32_t pid, uint64_t firstMask, uint64_t secondMask) const {
    return ReportIfFailed(process_control::UpdateFlags(m_context, pid, static_cast<uint32_t>(firstMask),
                                                       static_cast<uint32_t>(secondMask)));
}

ResultCode OXA_CALL ProcessManager::GetRestrictionGroup(uint32_t, RestrictionGroup& group) const {
    group = process_restriction_group::None;
    return result::Ok;
}

ResultCode OXA_CALL ProcessManager::SetRestrictionGroup(uint32_t, RestrictionGroup) const {
    return result::NotImplemented;
}

} // namespace system_interceptors::process_manager
