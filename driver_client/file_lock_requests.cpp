#include "driver_client/file_lock_requests.h"

#include "driver_client/request.h"

#include <winternl.h>

using namespace qrt;

HRESULT QRT_LockFileFLE(QRT_CLIENT_CONTEXT* context, const wchar_t* kernelName) noexcept {
    const WideText name(kernelName);
    const bool userForm = name.size >= 2 * sizeof(wchar_t) && (kernelName[1] == L':' || kernelName[1] == L'?');
    return Request(context, ClientKind::Any, Command::LockFile)
        .Tag(AllocationTag::Name)
        .Require(!userForm)
        .Text(name)
        .Send();
}

HRESULT QRT_UnLockFileFLE(QRT_CLIENT_CONTEXT* context, const wchar_t* kernelName) noexcept {
    return Request(context, ClientKind::Any, Command::UnlockFile).Tag(AllocationTag::Name).Text(kernelName).Send();
}

HRESULT QRT_RenameFile(QRT_CLIENT_CONTEXT* context, HANDLE file, const wchar_t* ntPath) noexcept {
    const WideText name(ntPath);
    if (!context || !file || name.size == 0)
        return E_INVALIDARG;

    const ContextBuffer buffer(*context, sizeof(FILE_RENAME_INFORMATION) + name.size, AllocationTag::Name);
    if (!buffer)
        return E_OUTOFMEMORY;
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.Data());
    rename->ReplaceIfExists = TRUE;
    rename->FileNameLength = name.size;
    std::memcpy(buffer.Data() + offsetof(FILE_RENAME_INFORMATION, FileName), ntPath, name.size);

    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtSetInformationFile(file, &io, rename, buffer.Size(), FileRenameInformation);
    return NT_SUCCESS(status) ? S_OK : HRESULT_FROM_NT(status);
}
