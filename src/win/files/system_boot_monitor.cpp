#include "files/system_boot_monitor.h"

#include "driver_client/access_log_requests.h"
#include "driver_client/sized_fetch.h"
#include "files/accessed_files.h"
#include "files/kernel_name.h"

namespace zorv {
namespace {

using oxa::types::wstring_t;

/// The volume's device name follows.
struct VolumeRecord {
    uint32_t id;
    uint32_t nameSize;
};

/// The driver's refusal is thrown with its HRESULT as the code, unmapped.
template <class Send>
std::vector<uint8_t> ReadList(uint32_t initialSize, Send send) {
    qrt::ReplyBytes list;
    HRESULT answer = S_OK;
    const HRESULT hr = qrt::FetchByCount(list, initialSize, [&](auto... reply) { return answer = send(reply...); });
    if (SUCCEEDED(hr))
        return list.Take();
    if (hr == qrt::InsufficientBuffer)
        throw ZorvppException(result::BufferTooSmall) << "The access log keeps growing.";
    if (hr == answer)
        throw ZorvppException(static_cast<ResultCode>(hr));
    throw ZorvppException(hr == E_OUTOFMEMORY ? result::OutOfMemory : result::InvalidSize);
}

std::vector<uint8_t> ReadAccessedFilesLog(QRT_CLIENT_CONTEXT* context) {
    constexpr uint32_t InitialSize = 1024;

    return ReadList(InitialSize, [&](auto... reply) { return QRT_Request5aa(context, reply...); });
}

std::vector<uint8_t> QueryAccessedFiles(QRT_CLIENT_CONTEXT* context, std::wstring_view deviceName) {
    constexpr uint32_t InitialSize = 256 * sizeof(FileID::reference);

    return ReadList(InitialSize, [&](auto... reply) { return QRT_QueryAccessedFiles(context, deviceName, reply...); });
}

AccessedVolumesEnumerator::Volumes ParseAccessedVolumes(oxa::IServiceLocator* locator, oxa::ByteView log) {
    AccessedVolumesEnumerator::Volumes volumes;
    for (oxa::ByteReader reader(log); !reader.AtEnd();) {
        const auto record = reader.Read<VolumeRecord>();
        const auto name = record ? reader.Take(record->nameSize) : std::nullopt;
        if (!name)
            throw ZorvppException(result::InvalidSize) << "The access log ends inside a record. size = " << log.size();
        volumes.push_back(oxa::CreateObject<AccessedVolume>(locator, oxa::ReadCountedText(*name), record->id));
    }
    return volumes;
}

NativeFileHandle OpenVolume(const wstring_t& deviceName) {
    const wstring_t path = wstring_t(GlobalRoot) + deviceName;
    oxa::FileHandle volume(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volume)
        throw ZorvppException(result::Unspecified) << "Can't open volume: " << path;
    return std::make_shared<oxa::FileHandle>(std::move(volume));
}

} // namespace

ResultCode OXA_CALL SystemBootMonitor::GetAccessedVolumes(IAccessedVolumesEnumerator** volumes) {
    return HandOutObject(volumes, [&] {
        auto logged = ParseAccessedVolumes(Locator(), ReadAccessedFilesLog(Context()));
        return oxa::CreateObject<AccessedVolumesEnumerator>(Locator(), std::move(logged));
    });
}

ResultCode OXA_CALL SystemBootMonitor::StartAccessFilesLogging() {
    return Boundary(
        [&] { return ReportIfFailed(QRT_AccessFilesLogging(Context(), true), "Start access files logging failed."); });
}

ResultCode OXA_CALL AccessedVolume::GetAccessedFiles(IFileEnumerator** files) {
    return HandOutObject(files, [&] {
        const auto connection = GetDriverConnection(Locator());
        auto references = QueryAccessedFiles(ContextOf(*connection), m_deviceName);
        return oxa::CreateObject<AccessedFilesEnumerator>(Locator(), OpenVolume(m_deviceName), m_id,
                                                          std::move(references));
    });
}

ResultCode OXA_CALL AccessedVolume::GetDeviceName(wstring_t& name) {
    return Boundary([&] { name.assign(m_deviceName); });
}

ResultCode OXA_CALL AccessedVolume::GetVolumeId(uint32_t& id) {
    id = m_id;
    return result::Ok;
}

void AccessedVolumesEnumerator::FinalRelease() {
    Boundary([&] {
        const auto connection = GetDriverConnection(Locator());
        if (const HRESULT hr = QRT_AccessFilesLogging(ContextOf(*connection), false); FAILED(hr))
            ZORV_TRACE(Error) << "Stop access files logging failed. res = " << hr;
    });
}

ResultCode OXA_CALL AccessedVolumesEnumerator::Next(IAccessedVolume** volume) {
    if (m_next == m_volumes.size())
        return result::False;
    if (volume)
        *volume = oxa::objptr_t(m_volumes[m_next]).detach();
    ++m_next;
    return result::Ok;
}

ResultCode OXA_CALL AccessedVolumesEnumerator::Reset() {
    m_next = 0;
    return result::Ok;
}

} // namespace zorv
