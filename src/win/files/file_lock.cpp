#include "files/file_lock.h"

#include "driver_client/file_lock_requests.h"
#include "files/file_exchange.h"
#include "files/locked_folder.h"
#include "utils/nt_status.h"

#include <oxa/util/scope_exit.h>

namespace zorv {
namespace {

using oxa::types::wstring_t;

void Unlock(QRT_CLIENT_CONTEXT* context, const wstring_t& kernelName) {
    if (const HRESULT hr = QRT_UnLockFileFLE(context, kernelName.c_str()); FAILED(hr))
        throw HResultError(hr) << "QRT_UnLockFileFLE failed with " << kernelName;
}

/// Empty, or ':' and a name: the stream may not lead out of the locked file.
bool IsStreamName(std::wstring_view stream) noexcept {
    return stream.empty() || (stream.front() == L':' && stream.find_first_of(L"\\/") == stream.npos);
}

HANDLE HandleOf(oxa::IIO* file) {
    oxa::objptr_t<IFileHandle> source;
    ThrowIfError(oxa::TryQueryInterface(file, source), "Query IFileIoInternal interface from IIO failed");
    HANDLE handle = INVALID_HANDLE_VALUE;
    ThrowIfError(source->GetHandle(handle));
    return handle;
}

/// A rename of a folder onto the locked name would replace the locked file with it, which Windows's own move refuses.
void RefuseFolder(HANDLE source, const wstring_t& lockedName) {
    if (IdentifyFile(source).IsFolder())
        throw ZorvppException(result::InvalidArgument) << "A folder cannot replace the locked file " << lockedName;
}

} // namespace

ResultCode OXA_CALL FileLockManager::LockFile(const wchar_t* path, IFileLock** lock) {
    if (!path)
        return result::InvalidArgument;
    return HandOutObject(lock, [&] {
        oxa::objptr_t<IFileNameMapper> mapper;
        ThrowIfError(oxa::GetService(Locator(), mapper), "Get FileNameMapper instance failed.");
        // Each forms the name once, as Windows does: it is the name that programs open.
        const wstring_t fullPath = GetFullPath(path);
        const wstring_t kernelName = UserPath2KernelPath(path, mapper.get());

        if (const HRESULT hr = QRT_LockFileFLE(Context(), kernelName.c_str()); FAILED(hr))
            throw HResultError(hr) << "QRT_LockFileFLE failed with " << kernelName;
        oxa::ScopeExit giveBack([&] { Boundary([&] { Unlock(Context(), kernelName); }); });

        oxa::objptr_t<FileLock> created;
        ThrowIfError(oxa::Construct(Locator(), created, path, fullPath, kernelName),
                     "Create FileLock instance failed.");
        giveBack.Dismiss();
        return created;
    });
}

void FileLock::FinalRelease() {
    Boundary([&] { Unlock(Context(), m_kernelName); });
}

ResultCode OXA_CALL FileLock::CreateLockedFile(uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags,
                                               oxa::IIO** file) {
    return HandOutObject(file, [&] { return CreateInstanceFileIO({}, access, share, disposition, flags); });
}

ResultCode OXA_CALL FileLock::CreateStreamForLockedFile(const wchar_t* stream, uint32_t access, uint32_t share,
                                                        uint32_t disposition, uint32_t flags, oxa::IIO** file) {
    const std::wstring_view name = stream ? stream : L"";
    if (!IsStreamName(name))
        return result::InvalidArgument;
    return HandOutObject(file, [&] { return CreateInstanceFileIO(name, access, share, disposition, flags); });
}

ResultCode OXA_CALL FileLock::CreateLockedFileWithTemplate(uint32_t access, uint32_t share, oxa::IIO* templateFile,
                                                           oxa::IIO** file) {
    constexpr uint16_t UnknownCompression = 0xffff;

    if (!templateFile)
        return result::InvalidArgument;
    return HandOutObject(file, [&] {
        const HANDLE model = HandleOf(templateFile);
        NT_FILE_BASIC_INFORMATION information;
        QueryBasicInformation(model, information);
        uint16_t compression = UnknownCompression;
        GetCompression(model, compression);
        const auto descriptor = ReadTemplateSecurity(model);

        SECURITY_ATTRIBUTES security = {sizeof security, descriptor.Get(), FALSE};
        auto created = CreateInstanceFileIO({}, access, share, oxa::io_disposition::CreateNew, 0, &security);
        SetBasicInformation(created->Handle(), information);
        if (compression != UnknownCompression)
            SetCompression(created->Handle(), compression);
        return created;
    });
}

ResultCode OXA_CALL FileLock::ReplaceWithFile(oxa::IIO* source) {
    if (!source)
        return result::InvalidArgument;
    return Boundary([&] {
        // Only a file of the library's own is moved.
        static_cast<void>(oxa::QueryInterface<IFileIoInternal>(source));
        const HANDLE file = HandleOf(source);
        RefuseFolder(file, m_name);
        const LockedFolder folder(m_kernelName);
        if (const NTSTATUS status = RenameFile(file, folder.Get(), folder.FileName(), true); !NT_SUCCESS(status))
            throw NtStatusError(result::Unspecified, status)
                << "NtSetInformationFile failed. new Name = " << m_kernelName;
    });
}

ResultCode OXA_CALL FileLock::ReplaceWithPath(const wchar_t* source) {
    if (!source)
        return result::InvalidArgument;
    return Boundary([&] {
        const LockedFolder folder(m_kernelName);
        const oxa::FileHandle file = OpenToMove(source);
        if (file)
            RefuseFolder(file.Get(), m_name);
        const DWORD error = !file
                                ? GetLastError()
                                : RtlNtStatusToDosError(RenameFile(file.Get(), folder.Get(), folder.FileName(), true));
        if (error == ERROR_SUCCESS)
            return result::Ok;
        return Report(Win32Error(error) << "MoveFileEx failed with " << source << " to " << m_name);
    });
}

ResultCode OXA_CALL FileLock::ExchangeWithFile(oxa::IIO* original, oxa::IIO* target) {
    if (!original || !target)
        return result::InvalidArgument;
    return Boundary([&] { ExchangeOpenFiles(Tracer(), LockedFolder(m_kernelName), m_path, original, target); });
}

ResultCode OXA_CALL FileLock::ExchangeWithPath(const wchar_t* target) {
    if (!target)
        return result::InvalidArgument;
    return Boundary([&] { ExchangePaths(Tracer(), LockedFolder(m_kernelName), m_path, target); });
}

oxa::objptr_t<FileIoInternal> FileLock::CreateInstanceFileIO(std::wstring_view stream, uint32_t access, uint32_t share,
                                                             uint32_t disposition, uint32_t flags,
                                                             SECURITY_ATTRIBUTES* security) const {
    oxa::objptr_t<FileIoInternal> file;
    ThrowIfError(oxa::CreateWithFinalConstruct(Locator(), file), "CreateInstance FileIO instance failed.");
    const LockedFolder folder(m_kernelName);
    const wstring_t name = wstring_t(folder.FileName()).append(stream);
    file->Attach(CreateWithAccessSystemSecurity(folder.Get(), name, access, share, security, disposition, flags));
    return file;
}

oxa::LocalMemory<PSECURITY_DESCRIPTOR> FileLock::ReadTemplateSecurity(HANDLE templateFile) const {
    try {
        return GetFileSecurityDescriptor(templateFile);
    } catch (const std::exception&) {
        ZORV_TRACE(Warning) << "GetSecurityFileInfo failed.";
        return {};
    }
}

} // namespace zorv
