#include "sim/windows/stream_listing.h"

#include <winternl.h>

#include <algorithm>

namespace sim {

StreamListing::StreamListing(HMODULE module) {
    m_import = SIM_REPLACE(
        module, NtQueryInformationFile,
        [this](auto original, HANDLE file, IO_STATUS_BLOCK* io, void* buffer, ULONG capacity, auto kind) -> NTSTATUS {
            constexpr auto InvalidHandle = NTSTATUS(0xc0000008);
            constexpr auto BufferOverflow = NTSTATUS(0x80000005);

            if (kind != FileStreamInformation)
                return original(file, io, buffer, capacity, kind);
            queries.push_back(capacity);
            if (GetFileType(file) != FILE_TYPE_DISK)
                return InvalidHandle;
            if (!NT_SUCCESS(status))
                return status;
            if (records.size() > capacity)
                return BufferOverflow;
            std::ranges::copy(records, static_cast<uint8_t*>(buffer));
            io->Information = records.size();
            return 0;
        });
}

void StreamListing::Set(const std::vector<Stream>& streams) {
    records.clear();
    for (const Stream& stream : streams) {
        const uint32_t nameSize = stream.name.size() * sizeof(wchar_t);
        const uint32_t next = &stream == &streams.back() ? 0 : (24 + nameSize + 7) / 8 * 8;
        const size_t start = records.size();
        records.U32(next).U32(nameSize).U64(stream.size).U64(stream.size + 4096).Text(stream.name).PadTo(start + next);
    }
}

} // namespace sim
