#include "process_manager/process_list.h"

namespace zorv {

ResultCode OXA_CALL ProcessList::Reset() {
    m_walk.Reset();
    return result::Ok;
}

ResultCode OXA_CALL ProcessList::Next(ProcessListEntry& entry) {
    const auto fill = [&](const qrt::ProcessRecord& record) {
        // The copy has the caller's allocators, and leaves the entry as it was when one of them fails.
        ProcessListEntry filled = entry;
        CopyCommonFields(filled, record);
        entry = std::move(filled);
    };
    return Boundary([&] { return oxa::HResultToResult(m_walk.Next(QRT_ParseProcessRecordStrings, fill)); });
}

} // namespace zorv
