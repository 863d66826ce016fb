#pragma once

#include "driver_client/process_records.h"

#include <oxa/rtl/objptr.h>
#include <oxa/rtl/string.h>
#include <zorv/driver_connection.h>

namespace zorv {

/// One snapshot of the driver's process list, and a position in it.
class ProcessWalk {
public:
    using Reader = decltype(&QRT_ParseProcessRecord);

    ProcessWalk() = default;
    ProcessWalk(const ProcessWalk&) = delete;
    ProcessWalk& operator=(const ProcessWalk&) = delete;
    ~ProcessWalk();

    /// Call it once.
    HRESULT TakeSnapshot(oxa::objptr_t<IDriverConnection> connection) noexcept;

    /// Answers as `read` does. With S_OK the record has gone to `take`; when that throws, the position stays.
    template <class Take>
    HRESULT Next(Reader read, Take take) {
        uint32_t offset = m_offset;
        qrt::ProcessRecord record;
        const HRESULT hr = read(m_list, m_size, &offset, &record);
        if (hr == S_OK) {
            take(record);
            m_offset = offset;
        }
        return hr;
    }

    void Reset() noexcept { m_offset = 0; }

private:
    oxa::objptr_t<IDriverConnection> m_connection;
    void* m_list = nullptr;
    uint32_t m_size = 0;
    uint32_t m_offset = 0;
};

/// Fills the fields that `ProcessInformation` and `ProcessListEntry` have in common. A text ends at its first NUL.
template <class Record>
void CopyCommonFields(Record& target, const qrt::ProcessRecord& source) {
    target.value1 = source.value1;
    target.value2 = source.value2;
    target.value6 = source.value6;
    target.imagePath.assign(oxa::ReadText(source.imagePath.Bytes()));
    target.startingDirectory.assign(oxa::ReadText(source.startingDirectory.Bytes()));
    target.commandLine.assign(oxa::ReadText(source.commandLine.Bytes()));
}

} // namespace zorv
