#include "process_manager/process_walk.h"

#include "driver_client/process_requests.h"
#include "utils/driver_component.h"

namespace zorv {

ProcessWalk::~ProcessWalk() {
    if (m_list)
        m_connection->FreeMemory(m_list);
}

HRESULT ProcessWalk::TakeSnapshot(oxa::objptr_t<IDriverConnection> connection) noexcept {
    m_connection = std::move(connection);
    return QRT_GetProcessList(ContextOf(*m_connection), &m_size, &m_list);
}

} // namespace zorv
