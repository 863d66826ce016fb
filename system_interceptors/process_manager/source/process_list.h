#pragma once

#include "process_manager/process_walk.h"
#include "utils/component.h"

#include <zorv/process.h>

namespace zorv {

class ProcessList : public Component<IProcessList> {
public:
    using Component::Component;

    HRESULT TakeSnapshot(IDriverConnection* connection) noexcept { return m_walk.TakeSnapshot(connection); }

    ResultCode OXA_CALL Reset() override;
    ResultCode OXA_CALL Next(ProcessListEntry& entry) override;

private:
    ProcessWalk m_walk;
};

} // namespace zorv
