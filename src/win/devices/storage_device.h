#pragma once

#include <oxa/system/handle.h>
#include <oxa/util/byte_reader.h>

namespace zorv::device {

/// An open disk or volume that takes control codes. `Error()` tells why the opening or the last request has failed.
class StorageDevice {
public:
    /// `access` must cover the access bits of the codes that will be sent.
    StorageDevice(const wchar_t* path, DWORD access) noexcept;
    explicit StorageDevice(oxa::FileHandle handle) noexcept : m_handle(std::move(handle)) {}

    bool IsOpen() const noexcept { return m_handle.IsValid(); }
    DWORD Error() const noexcept { return m_error; }

    /// Sends the first `inputSize` bytes of `buffer` and returns the part of it that the device has filled. Fewer than
    /// `leastAnswer` bytes are a failure, with ERROR_INVALID_DATA.
    std::optional<oxa::ByteView> Send(DWORD code, std::span<uint8_t> buffer, size_t inputSize = 0,
                                      size_t leastAnswer = 0) noexcept;

    /// For a code that takes nothing and answers one whole record.
    template <class Record>
    std::optional<Record> Query(DWORD code) noexcept {
        alignas(Record) uint8_t buffer[sizeof(Record)] = {};
        const auto answer = Send(code, buffer, 0, sizeof buffer);
        return answer ? oxa::ReadAt<Record>(*answer) : std::nullopt;
    }

private:
    oxa::FileHandle m_handle;
    DWORD m_error = ERROR_SUCCESS;
};

} // namespace zorv::device
