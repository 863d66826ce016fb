#include "devices/volume_manager.h"

#include "devices/disk_numbers.h"
#include "driver_client/hash_requests.h"
#include "utils/nt_status.h"
#include "utils/path.h"

#include <oxa/util/scope_exit.h>

#include <boost/algorithm/string/predicate.hpp>

namespace zorv::device {
namespace {

constexpr uint32_t RegistrationValue = 100;
/// The file-system control event that tells of a change of the volumes.
constexpr FunctionID VolumeChange = {.hookId = file_function::HookId, .major = 0x0d, .minor = 0xf1};

struct VolumeSearchTraits : oxa::FileHandleTraits {
    static void Close(HANDLE search) noexcept { FindVolumeClose(search); }
};

std::wstring WithoutTrailingSeparators(std::wstring_view name) {
    return std::wstring(name.substr(0, name.find_last_not_of(L"\\/") + 1));
}

} // namespace

ResultCode VolumeManager::FinalConstruct() {
    return Boundary([&] {
        RegisterClientApplication();
        SetupVolumeFilter();
    });
}

void VolumeManager::FinalRelease() {
    if (!m_handler)
        return;
    Boundary([&] { ThrowIfError(m_client.interceptor->RemoveAllFilters(m_handler.get()), "RemoveAllFilters failed"); });
    // The handler may outlive this object when the removal has failed.
    m_handler->Detach();
}

void VolumeManager::RegisterClientApplication() {
    m_client = Client::Make<IApplicationFactory089>(Locator(), 0, RegistrationValue, 0, 0);
}

void VolumeManager::SetupVolumeFilter() {
    m_handler = VolumeManagerHandler::Create(Locator(), *this);
    Submit(*m_client.interceptor, {.function = VolumeChange, .action = filter_action::Action0}, m_handler.get());
}

void VolumeManager::OnVolumesChanged() noexcept {
    const oxa::CriticalSection::Guard guard(m_cacheLock);
    m_cache.clear();
    m_generation.Advance();
}

ResultCode OXA_CALL VolumeManager::GetDeviceInstanceId(const wchar_t* volumeName,
                                                       oxa::types::wstring_t& instanceId) const {
    return Boundary([&] {
        // The name may lie in the out string, which a failure leaves empty.
        oxa::ScopeExit emptyOnFailure([&] { instanceId.clear(); });
        const std::wstring name = WithoutTrailingSeparators(volumeName ? volumeName : L"");
        instanceId.clear();
        Generation generation = 0;
        std::optional<std::wstring> id = FindCachedInstanceId(name, generation);
        if (!id) {
            id = ResolveDeviceInstanceId(name);
            AddCacheEntry({name, *id}, generation);
        }
        instanceId.assign(*id);
        emptyOnFailure.Dismiss();
    });
}

std::optional<std::wstring> VolumeManager::FindCachedInstanceId(std::wstring_view volumeName,
                                                                Generation& generation) const {
    const oxa::CriticalSection::Guard guard(m_cacheLock);
    for (const VolumeCacheEntry& entry : m_cache) {
        if (boost::iequals(entry.volumeName, volumeName))
            return entry.deviceInstanceId;
    }
    generation = m_generation.Current();
    return std::nullopt;
}

void VolumeManager::AddCacheEntry(VolumeCacheEntry entry, Generation generation) const {
    const oxa::CriticalSection::Guard guard(m_cacheLock);
    if (m_generation.IsCurrent(generation))
        m_cache.push_back(std::move(entry));
}

std::wstring VolumeManager::ResolveDeviceInstanceId(const std::wstring& volumeName) const {
    const VolumeExtents extents = ReadVolumeExtents(StorageDevice(OpenVolume(volumeName)), volumeName);
    if (extents.count > 1)
        ZORV_TRACE(Warning) << "multiple disks volume detected !";
    return EnumerateDiskInterfaces(extents.firstDiskNumber, Tracer());
}

oxa::FileHandle VolumeManager::OpenVolume(const std::wstring& volumeName) const {
    // A longer name would be cut to fit its 16-bit length, and might then name something else.
    if (volumeName.size() >= UNICODE_STRING_MAX_CHARS)
        return {};

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, volumeName.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        NtCreateFile(&handle, SYNCHRONIZE | FILE_READ_ATTRIBUTES | FILE_READ_EA, &attributes, &io, nullptr,
                     FILE_ATTRIBUTE_NORMAL, oxa::ShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr, 0);
    if (NT_ERROR(status)) {
        ZORV_TRACE(Error) << "NtCreateFile failed. volume path = " << volumeName << " status = " << std::hex << status;
        return {};
    }
    return oxa::FileHandle(handle);
}

ResultCode OXA_CALL VolumeManager::GetCdMediaInfo(const wchar_t* volumeName, CdMediaInfo& info) const {
    constexpr size_t UsualHashLength = 40;

    return Boundary([&] {
        std::vector<wchar_t> hash(UsualHashLength);
        uint32_t size = hash.size() * sizeof(wchar_t);
        HRESULT hr = QRT_DC_CalcMediaHash(Context(), volumeName, &size, hash.data());
        if (hr == qrt::InsufficientBuffer) {
            hash.resize(size / sizeof(wchar_t) + 1);
            hr = QRT_DC_CalcMediaHash(Context(), volumeName, &size, hash.data());
        }
        if (FAILED(hr)) {
            ZORV_TRACE(Error) << "QRT_DC_CalcMediaHash failed. res = " << std::hex << hr;
            return result::Unspecified;
        }
        info.mediaHash.assign(oxa::ReadText(hash));
        return result::Ok;
    });
}

ResultCode OXA_CALL VolumeManager::GetVolumesInfo(oxa::types::vector_t<VolumeInfo>& volumes) const {
    return Boundary([&] {
        wchar_t name[MAX_PATH] = {};
        const oxa::UniqueHandle<VolumeSearchTraits> search(FindFirstVolumeW(name, MAX_PATH));
        if (!search) {
            const DWORD error = GetLastError();
            ZORV_TRACE(Error) << "FindFirstVolume failed. res = " << std::hex << error;
            return result::Unspecified;
        }

        do {
            if (auto volume = ReadVolumeInfo(oxa::ReadText(name), volumes.get_allocator()))
                volumes.push_back(std::move(*volume));
        } while (FindNextVolumeW(search.Get(), name, MAX_PATH));
        ZORV_TRACE(Detail) << "GetVolumesInfo: volumes size = " << volumes.size();
        return result::Ok;
    });
}

std::optional<VolumeInfo> VolumeManager::ReadVolumeInfo(const std::wstring& name, oxa::IAllocator* allocator) const {
    wchar_t label[MAX_PATH] = {};
    wchar_t fileSystem[MAX_PATH] = {};
    if (!GetVolumeInformationW(name.c_str(), label, MAX_PATH, nullptr, nullptr, nullptr, fileSystem, MAX_PATH)) {
        const DWORD error = GetLastError();
        ZORV_TRACE(Error) << "GetVolumeInformation failed. name = " << name << " res = " << error;
        return std::nullopt;
    }
    ZORV_TRACE(Detail) << "GetVolumeInformation for name = " << name << " : label = " << label
                       << "file system = " << fileSystem;

    const std::wstring device = name.substr(0, name.size() - 1);
    const std::wstring dosName = device.substr(LongPathPrefix.size());
    wchar_t nativeName[MAX_PATH] = {};
    if (!QueryDosDeviceW(dosName.c_str(), nativeName, MAX_PATH)) {
        const DWORD error = GetLastError();
        ZORV_TRACE(Error) << "QueryDosDevice failed. name = " << device << " res = " << error;
        return std::nullopt;
    }
    ZORV_TRACE(Detail) << "QueryDosDevice for name = " << device << " native name = " << nativeName;

    return VolumeInfo{{name.c_str(), allocator}, {nativeName, allocator}, {label, allocator}, {fileSystem, allocator}};
}

} // namespace zorv::device
