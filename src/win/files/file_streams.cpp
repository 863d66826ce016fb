#include "files/file_streams.h"

#include "utils/nt_status.h"

#include <oxa/util/byte_reader.h>

namespace zorv {
namespace {

/// The stream's name follows.
struct StreamRecord {
    uint32_t nextOffset;
    uint32_t nameSize;
    uint64_t size;
    uint64_t allocationSize;
};
static_assert(sizeof(StreamRecord) == 24);

/// On success `listing` holds the bytes that Windows returned, and no others.
NTSTATUS ListStreams(HANDLE file, std::vector<uint8_t>& listing) {
    constexpr uint32_t InitialSize = 256;
    constexpr uint32_t LargestSize = 16 << 20;

    for (uint32_t size = InitialSize;; size *= 2) {
        listing.assign(size, 0);
        IO_STATUS_BLOCK io = {};
        const NTSTATUS status = NtQueryInformationFile(file, &io, listing.data(), size, FileStreamInformation);
        if (NT_SUCCESS(status))
            listing.resize(std::min<size_t>(io.Information, size));
        if (!NeedsLargerBuffer(status) || size == LargestSize)
            return status;
    }
}

} // namespace

ResultCode OXA_CALL FileStream::GetStreamName(oxa::types::wstring_t& name) const {
    return Boundary([&] { name.assign(m_name); });
}

ResultCode OXA_CALL FileStream::GetStreamSize(uint64_t& size) {
    size = m_size;
    return result::Ok;
}

ResultCode FileStreamEnumerator::Create(oxa::IServiceLocator* locator, NativeFileHandle file,
                                        IFileStreamEnumerator** enumerator) {
    *enumerator = nullptr;
    oxa::objptr_t<FileStreamEnumerator> created;
    if (const ResultCode code = oxa::Construct(locator, created, std::move(file)); Failed(code))
        return code;
    if (const ResultCode code = created->Reset(); Failed(code) && !created->m_listingRefused)
        return code;
    *enumerator = created.detach();
    return result::Ok;
}

ResultCode OXA_CALL FileStreamEnumerator::Next(IFileStream** stream) {
    if (!stream)
        return result::InvalidArgument;
    return Boundary([&] {
        if (!m_offset || m_listing.empty())
            return result::False;

        const uint64_t offset = *m_offset;
        const auto record = oxa::ReadAt<StreamRecord>(m_listing, offset);
        const auto name = record ? oxa::Slice(m_listing, offset + sizeof *record, record->nameSize) : std::nullopt;
        if (!name) {
            m_offset.reset();
            throw ZorvppException(result::Unexpected) << "A stream record leaves the listing. offset = " << offset;
        }
        if (name->empty())
            return result::False;

        *stream = oxa::CreateObject<FileStream>(Locator(), oxa::ReadCountedText(*name), record->size).detach();
        m_offset = record->nextOffset != 0 ? std::optional(offset + record->nextOffset) : std::nullopt;
        return result::Ok;
    });
}

ResultCode OXA_CALL FileStreamEnumerator::Reset() {
    return Boundary([&] {
        m_offset.reset();
        const NTSTATUS status = ListStreams(m_file->Get(), m_listing);
        m_listingRefused = !NT_SUCCESS(status) && !NeedsLargerBuffer(status);
        if (!NT_SUCCESS(status))
            throw NtStatusError(result::Unexpected, status) << "NtQueryInformationFile failed.";
        m_offset = 0;
    });
}

} // namespace zorv
