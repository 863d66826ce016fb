#include "devices/storage_device.h"

namespace zorv::device {

StorageDevice::StorageDevice(const wchar_t* path, DWORD access) noexcept
    : m_handle(CreateFileW(path, access, oxa::ShareAll, nullptr, OPEN_EXISTING, 0, nullptr)),
      m_error(m_handle ? ERROR_SUCCESS : GetLastError()) {}

std::optional<oxa::ByteView> StorageDevice::Send(DWORD code, std::span<uint8_t> buffer, size_t inputSize,
                                                 size_t leastAnswer) noexcept {
    DWORD returned = 0;
    if (!DeviceIoControl(m_handle.Get(), code, inputSize != 0 ? buffer.data() : nullptr, inputSize, buffer.data(),
                         buffer.size(), &returned, nullptr)) {
        m_error = GetLastError();
        return std::nullopt;
    }

    const auto answer = returned >= leastAnswer ? oxa::Slice(buffer, 0, returned) : std::nullopt;
    m_error = answer ? ERROR_SUCCESS : ERROR_INVALID_DATA;
    return answer;
}

} // namespace zorv::device
