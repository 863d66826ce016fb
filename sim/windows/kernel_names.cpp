#include "sim/windows/kernel_names.h"

#include "sim/bytes.h"

#include <fltuser.h>
#include <winternl.h>

#include <cstring>

namespace sim {
namespace {

constexpr std::wstring_view DosDevices = L"\\??\\";
constexpr std::wstring_view DosUnc = L"\\??\\UNC\\";
constexpr std::wstring_view Redirector = L"\\Device\\Mup\\";
constexpr auto BufferOverflow = NTSTATUS(0x80000005);

/// The devices of the machine's own drives, by drive: `C:`.
std::map<std::wstring, std::wstring> MachineDrives() {
    std::map<std::wstring, std::wstring> drives;
    const DWORD present = GetLogicalDrives();
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const std::wstring drive = {letter, L':'};
        wchar_t device[MAX_PATH];
        if (present >> (letter - L'A') & 1 && QueryDosDeviceW(drive.c_str(), device, MAX_PATH))
            drives[drive] = device;
    }
    return drives;
}

NTSTATUS ReadObjectName(decltype(NtQueryObject)* query, HANDLE handle, std::wstring& name) {
    constexpr size_t LongestRecord = 0x10010;

    std::vector<uint8_t> record(LongestRecord);
    ULONG size = 0;
    const NTSTATUS status = query(handle, ObjectNameInformation, record.data(), record.size(), &size);
    const auto& text = *reinterpret_cast<const UNICODE_STRING*>(record.data());
    if (NT_SUCCESS(status) && text.Length != 0)
        name.assign(text.Buffer, text.Length / sizeof(wchar_t));
    return status;
}

NTSTATUS QueryObject(decltype(NtQueryObject)* original, HANDLE handle, OBJECT_INFORMATION_CLASS kind, void* record,
                     ULONG capacity, ULONG* size) {
    if (kind != ObjectNameInformation)
        return original(handle, kind, record, capacity, size);
    std::wstring name;
    if (const NTSTATUS status = ReadObjectName(original, handle, name); !NT_SUCCESS(status))
        return status;

    name = KernelNameOf(name);
    const USHORT length = name.size() * sizeof(wchar_t);
    const USHORT room = name.empty() ? 0 : length + sizeof(wchar_t);
    if (size)
        *size = sizeof(UNICODE_STRING) + room;
    if (capacity < sizeof(UNICODE_STRING) + room)
        return BufferOverflow;

    auto* text = static_cast<UNICODE_STRING*>(record);
    *text = {length, room, name.empty() ? nullptr : reinterpret_cast<wchar_t*>(text + 1)};
    std::memcpy(text + 1, name.c_str(), room);
    return 0;
}

/// Wine knows a file of a machine drive by its drive's name only.
std::wstring WineNameOf(const std::wstring& name) {
    for (const auto& [drive, device] : MachineDrives()) {
        if (_wcsnicmp(name.c_str(), (device + L'\\').c_str(), device.size() + 1) == 0)
            return std::wstring(DosDevices) + drive + name.substr(device.size());
    }
    return name;
}

/// Wine takes neither a device's name nor a bare name, which means the file's own folder.
std::wstring RenameTarget(HANDLE file, const std::wstring& name) {
    if (name.find(L'\\') == name.npos) {
        std::wstring current;
        ReadObjectName(NtQueryObject, file, current);
        return current.substr(0, current.rfind(L'\\') + 1) + name;
    }
    return WineNameOf(name);
}

NTSTATUS CreateNamedFile(decltype(NtCreateFile)* original, HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* object,
                         IO_STATUS_BLOCK* io, LARGE_INTEGER* size, ULONG attributes, ULONG share, ULONG disposition,
                         ULONG options, void* extended, ULONG extendedSize) {
    const auto call = [&](OBJECT_ATTRIBUTES* named) {
        return original(file, access, named, io, size, attributes, share, disposition, options, extended, extendedSize);
    };
    if (object->RootDirectory || !object->ObjectName)
        return call(object);
    const std::wstring given(object->ObjectName->Buffer, object->ObjectName->Length / sizeof(wchar_t));
    std::wstring name = WineNameOf(given);
    if (name == given)
        return call(object);
    UNICODE_STRING text = {USHORT(name.size() * sizeof(wchar_t)), USHORT(name.size() * sizeof(wchar_t)), name.data()};
    OBJECT_ATTRIBUTES translated = *object;
    translated.ObjectName = &text;
    return call(&translated);
}

NTSTATUS SetFileInformation(decltype(NtSetInformationFile)* original, HANDLE file, IO_STATUS_BLOCK* io, void* record,
                            ULONG size, FILE_INFORMATION_CLASS kind) {
    const Bytes given = Bytes::From(record, size);
    if (kind != FileRenameInformation || U32At(given, 4) != 0)
        return original(file, io, record, size, kind);

    const std::wstring target = RenameTarget(file, TextAt(given, 12, U32At(given, 8)));
    Bytes translated = Bytes(BytesAt(given, 0, 8)).U32(target.size() * sizeof(wchar_t)).Text(target).U32(0);
    return original(file, io, translated.data(), translated.size(), kind);
}

} // namespace

std::wstring KernelNameOf(std::wstring_view path) {
    for (const std::wstring_view prefix : {DosUnc, std::wstring_view(L"\\\\")}) {
        if (path.starts_with(prefix))
            return std::wstring(Redirector).append(path.substr(prefix.size()));
    }
    const std::wstring dosPath(path.substr(path.starts_with(DosDevices) ? DosDevices.size() : 0));
    wchar_t device[MAX_PATH];
    if (dosPath.size() >= 2 && dosPath[1] == L':' && QueryDosDeviceW(dosPath.substr(0, 2).c_str(), device, MAX_PATH))
        return device + dosPath.substr(2);
    return std::wstring(path);
}

KernelNames::KernelNames(HMODULE module) {
    m_imports.push_back(SIM_REPLACE(module, NtQueryObject, [](auto... args) { return QueryObject(args...); }));
    m_imports.push_back(
        SIM_REPLACE(module, NtSetInformationFile, [](auto... args) { return SetFileInformation(args...); }));
    m_imports.push_back(SIM_REPLACE(module, NtCreateFile, [](auto... args) { return CreateNamedFile(args...); }));
    m_imports.push_back(
        SIM_REPLACE(module, FilterGetDosName, [this](auto, auto... args) { return GetDosName(args...); }));
    m_imports.push_back(
        SIM_REPLACE(module, GetLogicalDriveStringsW, [this](auto, auto... args) { return ListDrives(args...); }));
    m_imports.push_back(SIM_REPLACE(module, GetDriveTypeW, [this](auto original, const wchar_t* root) {
        const auto drive = AddedDrive(root);
        return drive ? drive->type : original(root);
    }));
    m_imports.push_back(SIM_REPLACE(
        module, QueryDosDeviceW, [this](auto original, const wchar_t* name, wchar_t* targets, DWORD capacity) -> DWORD {
            const auto drive = AddedDrive(name);
            return drive ? (drive->target + L'\0' + L'\0').copy(targets, capacity) : original(name, targets, capacity);
        }));
}

void KernelNames::AddDrive(wchar_t letter, std::wstring target, UINT type) {
    const std::lock_guard guard(m_lock);
    m_drives[letter] = {std::move(target), type};
}

void KernelNames::SetDosName(std::wstring device, std::wstring dosName) {
    const std::lock_guard guard(m_lock);
    m_dosNames[std::move(device)] = std::move(dosName);
}

std::optional<KernelNames::Drive> KernelNames::AddedDrive(const wchar_t* name) const {
    const std::lock_guard guard(m_lock);
    if (!name || !m_drives.contains(name[0]) || name[1] != L':')
        return std::nullopt;
    return m_drives.at(name[0]);
}

DWORD KernelNames::ListDrives(DWORD capacity, wchar_t* list) {
    ++driveListQueries;
    const DWORD present = GetLogicalDrives();
    std::wstring roots;
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const std::wstring root = {letter, L':', L'\\', L'\0'};
        if (present >> (letter - L'A') & 1 || AddedDrive(root.c_str()))
            roots += root;
    }
    if (roots.size() >= capacity)
        return roots.size() + 1;
    return (roots + L'\0').copy(list, capacity) - 1;
}

HRESULT KernelNames::GetDosName(const wchar_t* device, wchar_t* dosName, DWORD capacity) {
    ++dosNameQueries;
    std::unique_lock guard(m_lock);
    auto known = m_dosNames;
    for (const auto& [drive, target] : MachineDrives())
        known.emplace(target, drive);

    HRESULT hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    for (const auto& [target, name] : known) {
        if (_wcsicmp(target.c_str(), device) != 0)
            continue;
        hr = name.size() >= capacity ? HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) : S_OK;
        if (hr == S_OK)
            (name + L'\0').copy(dosName, capacity);
        break;
    }

    ++m_held;
    m_released.wait(guard, [this] { return !m_holding; });
    --m_held;
    return hr;
}

void KernelNames::HoldDosNames() {
    const std::lock_guard guard(m_lock);
    m_holding = true;
}

void KernelNames::ReleaseDosNames() {
    const std::lock_guard guard(m_lock);
    m_holding = false;
    m_released.notify_all();
}

uint32_t KernelNames::HeldDosNames() const {
    const std::lock_guard guard(m_lock);
    return m_held;
}

} // namespace sim
