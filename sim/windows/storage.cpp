#include "sim/windows/storage.h"

#include <winternl.h>

#include <algorithm>
#include <utility>

namespace sim {
namespace {

using Answer = Storage::Answer;

constexpr auto StatusAccessDenied = NTSTATUS(0xc0000022);
constexpr auto StatusNameNotFound = NTSTATUS(0xc0000034);

const Answer NotSupported = {.error = ERROR_INVALID_FUNCTION};

bool StartsWith(std::wstring_view name, std::wstring_view prefix) {
    return SameName(name.substr(0, prefix.size()), prefix);
}

bool Permits(DWORD access, DWORD code) {
    const bool needsRead = code & 0x4000;
    const bool needsWrite = code & 0x8000;
    return (!needsRead || (access & (GENERIC_READ | FILE_READ_DATA))) &&
           (!needsWrite || (access & (GENERIC_WRITE | FILE_WRITE_DATA)));
}

Answer Identify(const DriveRow& drive, const Bytes& input) {
    if (drive.ataSerial.empty() || input.size() < 32 || U8At(input, 10) != 0xec)
        return NotSupported;
    return {Words({512}).PadTo(36).Raw(drive.ataSerial.data(), drive.ataSerial.size()).PadTo(528)};
}

Answer Inquire(const DriveRow& drive, const Bytes& input) {
    if (drive.scsiSerial.empty() || Bytes(BytesAt(input, 28, 3)) != Hex("120180"))
        return NotSupported;
    const std::string& serial = drive.scsiSerial;
    Bytes header(BytesAt(input, 0, U32At(input, 20)));
    return {header.Append(Hex("008000")).U8(serial.size()).Raw(serial.data(), serial.size())};
}

Answer AskDrive(const DriveRow& drive, DWORD code, const Bytes& input) {
    switch (code) {
    case ioctl::DeviceNumber:
        return {Words({7, drive.number, 0})};
    case ioctl::DriveGeometry:
        return {Bytes().U64(drive.cylinders).Append(Words({drive.mediaType, 255, 63, 512}))};
    case ioctl::LengthInfo:
        return {Bytes().U64(drive.size)};
    case ioctl::HotplugInfo:
        return {Words({8}).U8(0).U8(0).U8(drive.hotplug).U8(1)};
    case ioctl::SmartVersion:
        return drive.ataSerial.empty() ? NotSupported : Answer{Bytes().Zeros(24)};
    case ioctl::SmartRead:
        return Identify(drive, input);
    case ioctl::ScsiPassThrough:
        return Inquire(drive, input);
    default:
        return NotSupported;
    }
}

Answer AskVolume(const VolumeRow& volume, DWORD code, size_t room) {
    constexpr size_t HeaderAndOneExtent = 32;

    if (code != ioctl::DiskExtents || volume.extentDisks.empty())
        return NotSupported;
    Bytes extents = Words({volume.extentDisks.size(), 0});
    for (const uint32_t disk : volume.extentDisks)
        extents.U32(disk).U32(0).U64(0x100000).U64(0x40000000);
    if (extents.size() <= room)
        return {extents};
    return {Bytes(BytesAt(extents, 0, HeaderAndOneExtent)), ERROR_MORE_DATA};
}

} // namespace

Storage::Storage(HMODULE module, const MachineTable& table, Countdown& failure) : m_table(table), m_failure(failure) {
    ReplaceOpens(module);
    ReplaceHandleCalls(module);
}

void Storage::ReplaceOpens(HMODULE module) {
    const auto create = [this](auto original, const wchar_t* name, DWORD access, DWORD share, auto... rest) {
        const auto target = FindByWin32Name(name);
        if (!target)
            return original(name, access, share, rest...);
        HANDLE handle = INVALID_HANDLE_VALUE;
        SetLastError(Open(*target, access, share, handle));
        return handle;
    };
    const auto ntCreate = [this](auto original, HANDLE* handle, DWORD access, OBJECT_ATTRIBUTES* object, auto* io,
                                 auto* size, ULONG attributes, ULONG share, auto... rest) {
        const auto target =
            FindByKernelName({object->ObjectName->Buffer, object->ObjectName->Length / sizeof(wchar_t)});
        if (!target)
            return original(handle, access, object, io, size, attributes, share, rest...);
        const DWORD error = Open(*target, access, share, *handle);
        return error == ERROR_SUCCESS ? 0 : error == ERROR_FILE_NOT_FOUND ? StatusNameNotFound : StatusAccessDenied;
    };
    m_imports.push_back(SIM_REPLACE(module, CreateFileW, create));
    m_imports.push_back(SIM_REPLACE(module, NtCreateFile, ntCreate));
}

void Storage::ReplaceHandleCalls(HMODULE module) {
    const auto control = [this](auto original, HANDLE handle, DWORD code, void* input, DWORD inputSize, void* output,
                                DWORD room, DWORD* returned, OVERLAPPED* overlapped) -> BOOL {
        const auto answer = Serve(handle, code, Bytes::From(input, inputSize), room);
        if (!answer)
            return original(handle, code, input, inputSize, output, room, returned, overlapped);
        const bool fits = answer->bytes.size() <= room;
        *returned = fits ? answer->bytes.size() : 0;
        std::copy_n(answer->bytes.begin(), *returned, static_cast<uint8_t*>(output));
        const DWORD error = fits ? answer->error : ERROR_INSUFFICIENT_BUFFER;
        if (error != ERROR_SUCCESS)
            SetLastError(error);
        return error == ERROR_SUCCESS;
    };
    const auto close = [this](auto original, HANDLE handle) {
        {
            const std::lock_guard guard(m_lock);
            m_handles.erase(handle);
        }
        return original(handle);
    };
    m_imports.push_back(SIM_REPLACE(module, DeviceIoControl, control));
    m_imports.push_back(SIM_REPLACE(module, CloseHandle, close));
}

void Storage::Override(DWORD code, Answer answer) {
    const std::lock_guard guard(m_lock);
    m_overrides[code] = std::move(answer);
}

std::vector<Storage::Request> Storage::TakeRequests(DWORD code) {
    const std::lock_guard guard(m_lock);
    return std::exchange(m_requests[code], {});
}

size_t Storage::OpenHandles() const {
    const std::lock_guard guard(m_lock);
    return m_handles.size();
}

std::optional<Storage::Opened> Storage::FindByWin32Name(std::wstring_view name) const {
    constexpr std::wstring_view GlobalRoot = LR"(\\?\GLOBALROOT)";

    for (const DeviceRow& device : m_table.devices) {
        for (const DriveRow& drive : device.drives) {
            if (SameName(name, drive.path))
                return Opened{.drive = device.present ? &drive : nullptr};
        }
    }
    return StartsWith(name, GlobalRoot) ? FindByKernelName(name.substr(GlobalRoot.size())) : std::nullopt;
}

std::optional<Storage::Opened> Storage::FindByKernelName(std::wstring_view name) const {
    const std::wstring arcNames = LR"(\ArcName\)";

    for (const VolumeRow& volume : m_table.volumes) {
        if (SameName(name, volume.deviceName) || (!volume.arcName.empty() && SameName(name, arcNames + volume.arcName)))
            return Opened{.volume = &volume};
    }
    return StartsWith(name, LR"(\Device\Harddisk)") || StartsWith(name, arcNames) ? std::optional(Opened())
                                                                                  : std::nullopt;
}

DWORD Storage::Open(Opened target, DWORD access, DWORD share, HANDLE& handle) {
    constexpr DWORD ShareOfMountedDisks = FILE_SHARE_READ | FILE_SHARE_WRITE;

    if (m_failure.Strikes())
        return ERROR_ACCESS_DENIED;
    if (!target.drive && !target.volume)
        return ERROR_FILE_NOT_FOUND;
    if (target.drive && target.drive->openError != ERROR_SUCCESS)
        return target.drive->openError;
    if ((share & ShareOfMountedDisks) != ShareOfMountedDisks)
        return ERROR_SHARING_VIOLATION;

    // Any real handle will do, as long as no other has its value.
    handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    target.access = access;
    const std::lock_guard guard(m_lock);
    m_handles[handle] = target;
    return ERROR_SUCCESS;
}

std::optional<Answer> Storage::Serve(HANDLE handle, DWORD code, const Bytes& input, size_t room) {
    const std::lock_guard guard(m_lock);
    if (!m_handles.contains(handle))
        return std::nullopt;

    const Opened& opened = m_handles[handle];
    m_requests[code].push_back({opened.access, input, room});
    if (m_failure.Strikes() || !Permits(opened.access, code))
        return Answer{.error = ERROR_ACCESS_DENIED};
    if (m_overrides.contains(code))
        return m_overrides[code];
    return opened.drive ? AskDrive(*opened.drive, code, input) : AskVolume(*opened.volume, code, room);
}

} // namespace sim
