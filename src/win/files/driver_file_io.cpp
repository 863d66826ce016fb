#include "files/driver_file_io.h"

#include "driver_client/file_status_requests.h"

namespace zorv {

namespace file_status = qrt::file_status;

ResultCode OXA_CALL DriverFileIo::Read(void* buffer, uint32_t size, uint32_t& read) {
    uint32_t count = size;
    if (const ResultCode code = ReadAt(m_position, buffer, count); Failed(code))
        return code;
    // The caller would look that far into its buffer.
    if (count > size)
        return Report(HResultError(qrt::InvalidData) << "Read " << count << " bytes of " << size);
    m_position += count;
    read = count;
    return result::Ok;
}

ResultCode OXA_CALL DriverFileIo::Seek(oxa::SeekOrigin origin, int64_t offset, uint64_t* position) {
    uint64_t target = 0;
    switch (origin) {
    case oxa::SeekOrigin::Begin:
        break;
    case oxa::SeekOrigin::Current:
        target = m_position;
        break;
    case oxa::SeekOrigin::End:
        if (const ResultCode code = QuerySize(target); Failed(code))
            return code;
        break;
    default:
        return result::InvalidArgument;
    }

    target += static_cast<uint64_t>(offset);
    if (origin != oxa::SeekOrigin::Begin && static_cast<int64_t>(target) < 0 && !MaySeekBeforeStart())
        return result::MediaError;
    m_position = target;
    if (position)
        *position = target;
    return result::Ok;
}

ResultCode OXA_CALL DriverFileIo::GetPosition(uint64_t& position) {
    position = m_position;
    return result::Ok;
}

ResultCode OXA_CALL DriverFileIo::GetMode(uint32_t& mode) {
    mode = file_mode::Default;
    return result::Ok;
}

ResultCode OXA_CALL DriverFileIo::SetMode(uint32_t mode) {
    return mode == file_mode::Default ? result::Ok : result::NotSupported;
}

ResultCode OXA_CALL DriverFileIo::GetFileChangeInfo(FileChangeInfo& info) {
    return QueryFileChangeInfo(info, [&](auto... outputs) { return QueryChangeRecord(outputs...); });
}

ResultCode OXA_CALL DriverFileIo::GetUntrustedSourceStatus(SourceStatus& status) const {
    return Boundary([&] { status.value = (GetStatusWord(StatusUse::Trust) & file_status::UntrustedSource) != 0; });
}

ResultCode OXA_CALL DriverFileIo::SetUntrustedSourceStatus(SourceStatus status) {
    return Boundary([&] { SetTrustBit(file_status::UntrustedSource, status.value); });
}

ResultCode OXA_CALL DriverFileIo::GetTrustedStatus(TrustedStatus& status) const {
    return Boundary([&] { status.value = (GetStatusWord(StatusUse::Trust) & file_status::Trusted) != 0; });
}

ResultCode OXA_CALL DriverFileIo::SetTrustedStatus(TrustedStatus status) {
    return Boundary([&] { SetTrustBit(file_status::Trusted, status.value); });
}

ResultCode OXA_CALL DriverFileIo::GetFlags(uint32_t& flags) const {
    return Boundary([&] { flags = static_cast<uint32_t>(GetStatusWord(StatusUse::Flags)); });
}

ResultCode OXA_CALL DriverFileIo::UpdateFlags(uint32_t set, uint32_t clear) {
    return Boundary([&] { ThrowIfFailed(UpdateStatusWord(StatusUse::Flags, set | clear, set)); });
}

ResultCode OXA_CALL DriverFileIo::GetStatus(Status& status) const {
    return Boundary([&] { status.value = file_status::WhitelistStatus(GetStatusWord(StatusUse::Flags)); });
}

ResultCode OXA_CALL DriverFileIo::SetStatus(Status status) {
    const uint64_t bits = file_status::WhitelistBits(status.value);
    return Boundary([&] { ThrowIfFailed(UpdateStatusWord(StatusUse::Flags, file_status::Whitelist, bits)); });
}

uint64_t DriverFileIo::GetStatusWord(StatusUse use) const {
    uint64_t word = 0;
    ThrowIfFailed(QueryStatusWord(use, &word));
    return word;
}

void DriverFileIo::SetTrustBit(uint64_t bit, uint32_t status) const {
    ThrowIfFailed(UpdateStatusWord(StatusUse::Trust, bit, file_status::TrustBits(bit, status)));
}

} // namespace zorv
