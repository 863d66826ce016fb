#include "process_manager/process_enumerator.h"

#include "process_manager/process.h"
#include "utils/driver_component.h"

namespace system_interceptors::process_manager {

namespace result = oxa::result;

ResultCode ProcessEnumerator::FinalConstruct() {
    return Boundary(
        [&] { zorv::ThrowIfFailed<ZorvppException>(m_walk.TakeSnapshot(zorv::GetDriverConnection(Locator()))); });
}

ResultCode OXA_CALL ProcessEnumerator::Next(IProcess** process) {
    if (!process)
        return result::InvalidArgument;
    return Boundary([&] {
        const HRESULT hr = m_walk.Next(QRT_ParseProcessRecord, [&](const qrt::ProcessRecord& record) {
            oxa::objptr_t<Process> created;
            zorv::ThrowIfError<ZorvppException>(oxa::Construct(Locator(), created, record));
            *process = created.detach();
        });
        zorv::ThrowIfFailed<ZorvppException>(hr);
        return hr == S_OK ? result::Ok : result::False;
    });
}

ResultCode OXA_CALL ProcessEnumerator::Reset() {
    m_walk.Reset();
    return result::Ok;
}

} // namespace system_interceptors::process_manager
