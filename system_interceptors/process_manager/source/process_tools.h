#pragma once

#include "utils/driver_component.h"

#include <zorv/process.h>

namespace zorv {

class ProcessTools : public DriverComponent<IProcessTools> {
public:
    using DriverComponent::DriverComponent;

    ResultCode OXA_CALL QueryInterface(oxa::InterfaceId id, void** out) override;

    ResultCode OXA_CALL CreateProcessList(IProcessList** list) override;
    ResultCode OXA_CALL Terminate(uint32_t pid) override;
    ResultCode OXA_CALL TerminateWithExitStatus(uint32_t pid, uint32_t exitStatus) override;
    ResultCode OXA_CALL GetFlags(uint32_t pid, uint32_t& flags) override;
    ResultCode OXA_CALL UpdateFlags(uint32_t pid, uint32_t firstMask, uint32_t secondMask) override;
    ResultCode OXA_CALL IsSystemCriticalProcess(uint32_t pid, bool& critical) override;
    ResultCode OXA_CALL TerminateAndWait(uint32_t pid, uint32_t timeoutMs) override;
    ResultCode OXA_CALL TerminateWithExitStatusAndWait(uint32_t pid, uint32_t exitStatus, uint32_t timeoutMs) override;
};

} // namespace zorv
