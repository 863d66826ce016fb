#include "files/locked_folder.h"

#include "files/file_helpers.h"
#include "files/kernel_name.h"
#include "utils/nt_status.h"

#include <algorithm>

namespace zorv {
namespace {

using oxa::types::wstring_t;

/// `\Device\HarddiskVolume1` has two, and is the volume: its root folder is named with a backslash.
constexpr size_t VolumeBackslashes = 2;

std::wstring_view WithoutTrailingBackslash(std::wstring_view name) noexcept {
    return name.ends_with(L'\\') ? name.substr(0, name.size() - 1) : name;
}

bool SameName(std::wstring_view first, std::wstring_view second) noexcept {
    return first.size() == second.size() && StartsWithName(first, second);
}

} // namespace

LockedFolder::LockedFolder(const wstring_t& kernelName) {
    const std::wstring_view name = kernelName;
    const size_t backslash = name.rfind(L'\\');
    if (backslash == name.npos || backslash == 0 || backslash + 1 == name.size())
        throw ZorvppException(result::InvalidPathName) << "Not the kernel name of a file: " << kernelName;
    m_fileName.assign(name.substr(backslash + 1));

    wstring_t folder(name.substr(0, backslash));
    if (std::ranges::count(folder.view(), L'\\') == VolumeBackslashes)
        folder.append(L"\\");
    HANDLE handle = nullptr;
    const NTSTATUS status =
        CreateFileInFolder(handle, nullptr, folder, SYNCHRONIZE | FILE_TRAVERSE, oxa::ShareAll, FILE_OPEN,
                           FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT);
    if (!NT_SUCCESS(status)) {
        throw NtStatusError(oxa::Win32FailureToResult(RtlNtStatusToDosError(status)), status)
            << "The folder of the locked file cannot be opened: " << folder;
    }
    m_folder.Reset(handle);

    const wstring_t reached = GetKernelObjectName(handle);
    if (!SameName(WithoutTrailingBackslash(reached), WithoutTrailingBackslash(folder)))
        throw ZorvppException(result::NotMatched)
            << "The folder of the locked file " << kernelName << " now leads to " << reached;
}

NTSTATUS LockedFolder::OpenToMove(oxa::KernelHandle& file) const noexcept {
    return OpenFile(file, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES);
}

NTSTATUS LockedFolder::OpenForAttributes(oxa::KernelHandle& file) const noexcept {
    return OpenFile(file, SYNCHRONIZE | FILE_READ_ATTRIBUTES);
}

NTSTATUS LockedFolder::OpenFile(oxa::KernelHandle& file, ACCESS_MASK access) const noexcept {
    HANDLE handle = nullptr;
    const NTSTATUS status =
        CreateFileInFolder(handle, Get(), m_fileName, access, oxa::ShareAll, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT);
    file.Reset(NT_SUCCESS(status) ? handle : nullptr);
    return status;
}

} // namespace zorv
