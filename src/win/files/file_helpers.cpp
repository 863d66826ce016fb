#include "files/file_helpers.h"

#include "driver_client/context.h"
#include "driver_client/nt_path.h"
#include "driver_client/sized_fetch.h"
#include "utils/nt_status.h"
#include "utils/uuid_text.h"

#include <oxa/rtl/vector.h>

#include <rpc.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <ranges>
#include <vector>

namespace zorv {
namespace {

using oxa::types::wstring_t;

/// The length of the shortest folder that still lies on the path's share or device. Above `\\server\share` come
/// `\\server` and then `\`, which is the root of the current drive.
size_t ShortestFolderLength(wstring_t path) {
    std::ranges::replace(path, L'/', L'\\');
    if (!path.view().starts_with(L"\\\\"))
        return 1;
    const size_t root = SkipPathRoot(path);
    return root > 2 && path[root - 1] == L'\\' ? root - 1 : root;
}

/// The root that `NormalizePath` keeps, with the separator behind it.
size_t RootLength(std::wstring_view normalized) noexcept {
    constexpr size_t DriveRootLength = 3;

    if (normalized.starts_with(L"\\\\")) {
        const size_t root = SkipPathRoot(normalized);
        return root < normalized.size() ? root + 1 : root;
    }
    if (normalized.size() >= DriveRootLength && normalized[1] == L':' && normalized[2] == L'\\')
        return DriveRootLength;
    if (IsDriveRelative(normalized))
        return DriveRelativeRootLength;
    return normalized.starts_with(L'\\') ? 1 : 0;
}

ZorvppException MappingError(ResultCode code, const wstring_t& userPath, Where where = Where::current()) noexcept {
    return ZorvppException(code, where) << "UserPath2KernelPath failed with userPath = " << userPath;
}

} // namespace

oxa::FileHandle OpenForAttributes(const wchar_t* path, DWORD flags) noexcept {
    return oxa::FileHandle(
        CreateFileW(path, FILE_READ_ATTRIBUTES, oxa::ShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

oxa::FileHandle OpenToMove(const wchar_t* path) noexcept {
    return oxa::FileHandle(CreateFileW(path, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, oxa::ShareAll, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
}

bool FileExists(const wchar_t* path) noexcept {
    return OpenForAttributes(path, FILE_ATTRIBUTE_NORMAL).IsValid();
}

wstring_t FormUserPath(std::wstring_view path) {
    wstring_t formed(path);
    if (path.starts_with(LongPathPrefix))
        return formed;
    // Behind a separator, the last name is a folder's, whose spaces stay.
    const bool lastIsFolder = !path.empty() && IsPathSeparator(path.back());
    NormalizePath(formed);

    const std::wstring_view text = formed;
    wstring_t tail;
    const size_t root = RootLength(text);
    for (size_t start = root; start < text.size();) {
        const size_t end = std::min(text.find(L'\\', start), text.size());
        std::wstring_view name = text.substr(start, end - start);
        start = end + 1;
        // Only a ".." that has nothing to remove is left: a relative path keeps it, and above a root it is gone.
        if (name == L"..") {
            if (root != 0 && !IsDriveRelative(text))
                continue;
        } else if (end != text.size() || lastIsFolder) {
            name.remove_suffix(name.ends_with(L'.') ? 1 : 0);
        } else {
            name = name.substr(0, name.find_last_not_of(L". ") + 1);
        }
        if (!name.empty())
            tail.append(tail.empty() ? L"" : L"\\").append(name);
    }
    return formed.replace(root, wstring_t::npos, tail);
}

wstring_t GetFullPath(std::wstring_view path) {
    const auto windowsFullPath = [](const wchar_t* relative) {
        wstring_t full;
        for (DWORD room = MAX_PATH;;) {
            full.resize(room);
            const DWORD length = GetFullPathNameW(relative, room, full.data(), nullptr);
            if (length == 0)
                throw LastError() << "GetFullPathName failed with " << relative;
            if (length < room) {
                full.resize(length);
                return full;
            }
            room = length;
        }
    };

    // Windows is asked only for the folder that a relative path starts from, which it has formed already; the rest is
    // formed once, with the folder, as Windows forms it.
    const bool drive = path.size() >= 2 && path[1] == L':';
    if ((drive && path.size() >= 3 && IsPathSeparator(path[2])) ||
        (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])))
        return FormUserPath(path);
    wstring_t joined;
    if (drive)
        AppendBackslash(joined = windowsFullPath(wstring_t(path.substr(0, 2)).c_str())).append(path.substr(2));
    else if (!path.empty() && IsPathSeparator(path[0]))
        AppendBackslash(joined = windowsFullPath(L"\\")).append(path.substr(1));
    else
        AppendBackslash(joined = windowsFullPath(L".")).append(path);
    return FormUserPath(joined);
}

wstring_t DosPath2NtPath(const wchar_t* dosPath) {
    qrt::ReplyBytes bytes;
    ThrowIfFailed(qrt::FetchByCount(bytes, MAX_PATH * sizeof(wchar_t), [&](void* text, uint32_t room, uint32_t* size) {
        *size = room;
        return QRT_DosPathToNtPath(dosPath, static_cast<wchar_t*>(text), size);
    }));
    wstring_t ntPath;
    ntPath.assign(oxa::ReadText(bytes.View()));
    return ntPath;
}

NTSTATUS CreateFileInFolder(HANDLE& file, HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG share,
                            ULONG disposition, ULONG options, ULONG attributes,
                            const SECURITY_ATTRIBUTES* security) noexcept {
    if (name.size() > UNICODE_STRING_MAX_CHARS)
        return nt_status::NameTooLong;
    const auto size = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    UNICODE_STRING text = {size, size, const_cast<wchar_t*>(name.data())};
    const ULONG inherit = security && security->bInheritHandle ? OBJ_INHERIT : 0;
    OBJECT_ATTRIBUTES object = {sizeof object,
                                folder,
                                &text,
                                OBJ_CASE_INSENSITIVE | inherit,
                                security ? security->lpSecurityDescriptor : nullptr,
                                nullptr};
    IO_STATUS_BLOCK io = {};
    HANDLE opened = nullptr;
    const NTSTATUS status =
        NtCreateFile(&opened, access, &object, &io, nullptr, attributes, share, disposition, options, nullptr, 0);
    if (NT_SUCCESS(status))
        file = opened;
    return status;
}

RenameInformation::RenameInformation(HANDLE folder, std::wstring_view name, bool replace)
    : m_record(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t)) {
    auto* record = reinterpret_cast<FILE_RENAME_INFORMATION*>(m_record.data());
    record->ReplaceIfExists = replace;
    record->RootDirectory = folder;
    record->FileNameLength = name.size() * sizeof(wchar_t);
    std::memcpy(m_record.data() + offsetof(FILE_RENAME_INFORMATION, FileName), name.data(), record->FileNameLength);
}

NTSTATUS RenameInformation::Apply(HANDLE file) const noexcept {
    IO_STATUS_BLOCK io = {};
    // Windows only reads the record.
    return NtSetInformationFile(file, &io, const_cast<uint8_t*>(m_record.data()), m_record.size(),
                                FileRenameInformation);
}

FileIdentity IdentifyFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(file, &information))
        throw LastError() << "GetFileInformationByHandle failed.";
    const uint64_t number = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return {information.dwVolumeSerialNumber, number, information.dwFileAttributes, information.nNumberOfLinks};
}

wstring_t GetKernelObjectName(HANDLE handle) {
    constexpr uint32_t InitialLength = 1024;

    // The last character is kept from Windows, so that the name is terminated whatever it writes.
    oxa::types::vector_t<wchar_t> buffer(InitialLength);
    ULONG needed = 0;
    const auto query = [&] {
        return NtQueryObject(handle, ObjectNameInformation, buffer.data(), (buffer.size() - 1) * sizeof(wchar_t),
                             &needed);
    };
    NTSTATUS status = query();
    if (NeedsLargerBuffer(status)) {
        buffer.resize(needed / sizeof(wchar_t) + 1);
        status = query();
    }
    if (!NT_SUCCESS(status))
        throw ZorvppException(result::Unexpected) << "NtQueryObject failed.";

    const oxa::ByteView record = oxa::ViewBytes(buffer.data(), buffer.size() * sizeof(wchar_t));
    return oxa::ReadAt<UNICODE_STRING>(record).value_or(UNICODE_STRING{}).Buffer;
}

wstring_t GetKernelNameByFileId(HANDLE volume, const FileID& id) {
    // Opened by id, the name is the reference's bytes.
    const oxa::ByteView bytes = oxa::BytesOf(id.reference);
    const std::wstring_view reference(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    HANDLE handle = nullptr;
    const NTSTATUS status = CreateFileInFolder(handle, volume, reference, SYNCHRONIZE, oxa::ShareAll, FILE_OPEN,
                                               FILE_NON_DIRECTORY_FILE | FILE_OPEN_BY_FILE_ID, FILE_ATTRIBUTE_NORMAL);
    if (status == nt_status::InvalidParameter)
        throw ZorvppException(result::NotFound);
    if (!NT_SUCCESS(status))
        throw ZorvppException(result::Unexpected) << "NtCreateFile failed";

    const oxa::KernelHandle file(handle);
    return GetKernelObjectName(file.Get());
}

wstring_t UserPath2KernelPath(const wstring_t& userPath, IFileNameMapper* mapper) {
    // Windows forms every name that it is given, so it gets the user's own (with its . and .. resolved), and a folder
    // gets a separator behind it, which keeps what a last name would lose; only the missing names, which no open forms,
    // are formed here.
    const std::wstring_view given = userPath;
    const bool folderLast = !given.empty() && IsPathSeparator(given.back());
    wstring_t existing = userPath;
    NormalizePath(existing);
    const size_t shortest = ShortestFolderLength(existing);
    std::vector<wstring_t> missing;
    const auto opened = [&] {
        wstring_t path = existing;
        return missing.empty() ? path : AppendBackslash(path);
    };
    while (!OpenForAttributes(opened().c_str(), FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL)) {
        wstring_t folder = SplitPath(existing, missing.emplace_back());
        if (folder.size() < shortest)
            throw MappingError(result::InvalidPathName, existing);
        existing = std::move(folder);
    }

    wstring_t kernelPath;
    if (const ResultCode code = mapper->UserFileName2KernelFileName(opened().c_str(), kernelPath); Failed(code))
        throw MappingError(code, existing) << " kernelPath = " << kernelPath;
    wstring_t tail;
    for (const wstring_t& name : std::views::reverse(missing))
        tail.append(tail.empty() ? L"" : L"\\").append(name);
    if (folderLast && !tail.empty())
        tail.push_back(L'\\');
    if (!given.starts_with(LongPathPrefix))
        tail = FormUserPath(tail);
    if (!tail.empty())
        AppendBackslash(kernelPath).append(tail);
    return kernelPath;
}

wstring_t MakeUniqueName(const wchar_t* prefix, const wchar_t* suffix) {
    UUID uuid;
    if (UuidCreate(&uuid) != RPC_S_OK)
        throw ZorvppException(result::Unexpected) << "UuidCreate failed.";

    wstring_t name(prefix);
    name.append(UuidText(uuid, result::Unexpected)).append(suffix);
    return name;
}

void QueryBasicInformation(HANDLE file, NT_FILE_BASIC_INFORMATION& information) {
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = NtQueryInformationFile(file, &io, &information, sizeof information, FileBasicInformation);
    if (!NT_SUCCESS(status))
        throw NtStatusError(result::Unexpected, status) << "NtQueryInformationFile failed.";
}

void SetBasicInformation(HANDLE file, const NT_FILE_BASIC_INFORMATION& information) {
    NT_FILE_BASIC_INFORMATION copy = information;
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = NtSetInformationFile(file, &io, &copy, sizeof copy, FileBasicInformation);
    if (!NT_SUCCESS(status))
        throw NtStatusError(result::Unspecified, status) << "NtSetInformationFile failed.";
}

bool GetCompression(HANDLE file, uint16_t& state) noexcept {
    DWORD returned = 0;
    return DeviceIoControl(file, FSCTL_GET_COMPRESSION, nullptr, 0, &state, sizeof state, &returned, nullptr);
}

bool SetCompression(HANDLE file, uint16_t state) noexcept {
    DWORD returned = 0;
    return DeviceIoControl(file, FSCTL_SET_COMPRESSION, &state, sizeof state, nullptr, 0, &returned, nullptr);
}

} // namespace zorv
