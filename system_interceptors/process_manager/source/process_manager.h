#pragma once

#include "utils/component.h"

#include <zorv/driver_connection.h>
#include <zorv/process.h>

namespace system_interceptors::process_manager {

class ProcessManager : public zorv::Component<IProcessManager> {
public:
    using Component::Component;
    ResultCode FinalConstruct();

    ResultCode OXA_CALL Enumerate(IProcessEnumerator** enumerator) override;
    ResultCode OXA_CALL GetInformation(uint32_t pid, IProcess** process) override;
    ResultCode OXA_CALL GetInformationByUniqueId(const uint64_t& uniqueId, IProcess** process) override;
    ResultCode OXA_CALL IsSystemCriticalProcess(uint32_t pid, bool& critical) const override;
    ResultCode OXA_CALL Terminate(uint32_t pid) override;
    ResultCode OXA_CALL TerminateWithExitStatus(uint32_t pid, uint32_t exitStatus) override;
    ResultCode OXA_CALL TerminateAndWait(uint32_t pid, uint32_t timeoutMs) override;
    ResultCode OXA_CALL TerminateWithExitStatusAndWait(uint32_t pid, uint32_t exitStatus, uint32_t timeoutMs) override;
    ResultCode OXA_CALL GetFlags(uint32_t pid, uint64_t& flags) const override;
    ResultCode OXA_CALL UpdateFlags(uint32_t pid, uint64_t firstMask, uint64_t secondMask) const override;
    ResultCode OXA_CALL GetRestrictionGroup(uint32_t pid, RestrictionGroup& group) const override;
    ResultCode OXA_CALL SetRestrictionGroup(uint32_t pid, RestrictionGroup group) const override;

private:
    oxa::objptr_t<zorv::IDriverConnection> m_connection;
    QRT_CLIENT_CONTEXT* m_context = nullptr;
};

} // namespace system_interceptors::process_manager
