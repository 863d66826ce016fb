#include "sim/driver/meta_information.h"

namespace sim {

MetaInformation::MetaInformation(Driver& driver) {
    driver.On(0x646, [this](Exchange& exchange) {
        return WithFile(exchange.U32(28), [&](Bytes& metaInfo) {
            // A request without a buffer asks for the size.
            return exchange.Reply(metaInfo, exchange.room.empty() ? S_OK : InsufficientBuffer);
        });
    });
    driver.On(0x647, [this](Exchange& exchange) {
        return WithFile(exchange.U32(36), [&](Bytes& metaInfo) {
            metaInfo = Bytes(BytesAt(exchange.request, 40, exchange.U32(28)));
            return S_OK;
        });
    });
}

void MetaInformation::Set(const std::wstring& path, Bytes metaInfo) {
    const oxa::FileHandle file(CreateFileW(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    const std::lock_guard guard(m_lock);
    m_files[KeyOf(file.Get()).value()] = std::move(metaInfo);
}

std::optional<MetaInformation::FileKey> MetaInformation::KeyOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return FileKey(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
}

HRESULT MetaInformation::WithFile(uint32_t handle, const std::function<HRESULT(Bytes&)>& serve) {
    const auto key = KeyOf(ULongToHandle(handle));
    if (!key)
        return E_HANDLE;
    const std::lock_guard guard(m_lock);
    return m_files.contains(*key) ? serve(m_files[*key]) : NotFound;
}

} // namespace sim
