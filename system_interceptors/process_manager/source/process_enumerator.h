#pragma once

#include "process_manager/process_walk.h"
#include "utils/component.h"

#include <zorv/process.h>

namespace system_interceptors::process_manager {

class ProcessEnumerator : public zorv::Component<IProcessEnumerator> {
public:
    using Component::Component;
    ResultCode FinalConstruct();

    ResultCode OXA_CALL Next(IProcess** process) override;
    ResultCode OXA_CALL Reset() override;

private:
    zorv::ProcessWalk m_walk;
};

} // namespace system_interceptors::process_manager
