#include "files/native_file.h"

#include "driver_client/file_status_requests.h"
#include "files/file_change_record.h"
#include "files/file_streams.h"
#include "utils/nt_status.h"

#include <boost/algorithm/string/predicate.hpp>

namespace zorv {
namespace {

using oxa::datetime_t;
using oxa::types::wstring_t;

ResultCode ResultOf(BOOL succeeded) noexcept {
    return succeeded ? result::Ok : oxa::Win32FailureToResult(GetLastError());
}

/// Windows takes a name without a backslash as one in the file's own folder. A user's name is sent as Windows forms it:
/// no rename may give a name that no Win32 path opens.
wstring_t RenameTarget(wstring_t name) {
    const std::wstring_view text = NormalizePath(name);
    if (boost::istarts_with(text, L"\\Device") || boost::istarts_with(text, L"\\??\\"))
        return name;
    // Windows forms a path itself; formed twice, a folder's name would lose a second dot.
    const bool bare = text.find(L'\\') == std::wstring_view::npos && !IsDriveRelative(text);
    return bare ? FormUserPath(text) : DosPath2NtPath(name.c_str());
}

} // namespace

ResultCode FileIoInternal::FinalConstruct() {
    return oxa::GetService(Locator(), m_fileNameMapper);
}

ResultCode OXA_CALL FileIoInternal::Read(void* buffer, uint32_t size, uint32_t& read) {
    DWORD count = 0;
    const ResultCode code = ResultOf(ReadFile(Handle(), buffer, size, &count, nullptr));
    if (Succeeded(code))
        read = count;
    return code;
}

ResultCode OXA_CALL FileIoInternal::Write(const void* buffer, uint32_t size, uint32_t& written) {
    DWORD count = 0;
    const ResultCode code = ResultOf(WriteFile(Handle(), buffer, size, &count, nullptr));
    if (Succeeded(code))
        written = count;
    return code;
}

ResultCode OXA_CALL FileIoInternal::Seek(oxa::SeekOrigin origin, int64_t offset, uint64_t* position) {
    constexpr DWORD Methods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};

    const auto index = static_cast<uint32_t>(origin);
    if (index >= std::size(Methods))
        return result::InvalidArgument;
    LARGE_INTEGER reached = {};
    const ResultCode code = ResultOf(SetFilePointerEx(Handle(), {.QuadPart = offset}, &reached, Methods[index]));
    if (Succeeded(code) && position)
        *position = reached.QuadPart;
    return code;
}

ResultCode OXA_CALL FileIoInternal::GetPosition(uint64_t& position) {
    return Seek(oxa::SeekOrigin::Current, 0, &position);
}

ResultCode OXA_CALL FileIoInternal::GetSize(uint64_t& size) const {
    LARGE_INTEGER length = {};
    const ResultCode code = ResultOf(GetFileSizeEx(Handle(), &length));
    if (Succeeded(code))
        size = length.QuadPart;
    return code;
}

ResultCode OXA_CALL FileIoInternal::SetSize(uint64_t size) {
    const ResultCode code = Seek(oxa::SeekOrigin::Begin, static_cast<int64_t>(size), nullptr);
    return Failed(code) ? code : ResultOf(SetEndOfFile(Handle()));
}

ResultCode OXA_CALL FileIoInternal::Flush() {
    return ResultOf(FlushFileBuffers(Handle()));
}

ResultCode OXA_CALL FileIoInternal::Delete() {
    return Boundary([&] {
        ChangeAttributes(~uint32_t{FILE_ATTRIBUTE_READONLY}, 0);

        BOOLEAN deleteFile = TRUE;
        IO_STATUS_BLOCK io = {};
        const NTSTATUS status =
            NtSetInformationFile(Handle(), &io, &deleteFile, sizeof deleteFile, FileDispositionInformation);
        if (!NT_SUCCESS(status))
            throw NtStatusError(result::Unspecified, status) << "NtSetInformationFile failed.";
    });
}

ResultCode OXA_CALL FileIoInternal::RenameTo(const wchar_t* name, bool replace) {
    return Boundary([&] {
        const wstring_t target = RenameTarget(name);
        if (const NTSTATUS status = RenameFile(Handle(), nullptr, target, replace); !NT_SUCCESS(status))
            throw NtStatusError(result::Unspecified, status) << "NtSetInformationFile failed. new Name = " << target;
    });
}

ResultCode OXA_CALL FileIoInternal::CreateStreamEnumerator(IFileStreamEnumerator** enumerator) {
    return enumerator ? FileStreamEnumerator::Create(Locator(), m_handle, enumerator) : result::InvalidArgument;
}

ResultCode OXA_CALL FileIoInternal::GetHandle(HANDLE& handle) {
    handle = Handle();
    return result::Ok;
}

ResultCode OXA_CALL FileIoInternal::GetFileID(FileID& id) const {
    return Boundary([&] {
        qrt::FileChangeRecord record = {};
        ThrowIfFailed(QRT_Ostrel3_GetFileId(Context(), Handle(), &record));
        id = FileIdOf(record);
    });
}

ResultCode OXA_CALL FileIoInternal::GetPath(wstring_t& path) const {
    return Boundary([&] { path.assign(GetKernelObjectName(Handle())); });
}

ResultCode OXA_CALL FileIoInternal::GetAttributes(uint32_t& attributes) const {
    return Boundary([&] { attributes = BasicInformation().FileAttributes; });
}

ResultCode OXA_CALL FileIoInternal::GetCreationTime(datetime_t& time) const {
    return Boundary([&] { time = BasicInformation().CreationTime; });
}

ResultCode OXA_CALL FileIoInternal::GetLastWriteTime(datetime_t& time) const {
    return Boundary([&] { time = BasicInformation().LastWriteTime; });
}

ResultCode OXA_CALL FileIoInternal::GetLastAccessTime(datetime_t& time) const {
    return Boundary([&] { time = BasicInformation().LastAccessTime; });
}

ResultCode OXA_CALL FileIoInternal::SetAttributes(uint32_t attributes) {
    return Boundary([&] { ChangeAttributes(0, attributes); });
}

ResultCode OXA_CALL FileIoInternal::SetCreationTime(const datetime_t& time) {
    return Boundary([&] { SetTime(&NT_FILE_BASIC_INFORMATION::CreationTime, time); });
}

ResultCode OXA_CALL FileIoInternal::SetLastWriteTime(const datetime_t& time) {
    return Boundary([&] { SetTime(&NT_FILE_BASIC_INFORMATION::LastWriteTime, time); });
}

ResultCode OXA_CALL FileIoInternal::SetLastAccessTime(const datetime_t& time) {
    return Boundary([&] { SetTime(&NT_FILE_BASIC_INFORMATION::LastAccessTime, time); });
}

ResultCode OXA_CALL FileIoInternal::GetUntrustedSourceStatus(SourceStatus& status) const {
    return Boundary([&] { status.value = HasTrustBit(qrt::file_status::UntrustedSource); });
}

ResultCode OXA_CALL FileIoInternal::SetUntrustedSourceStatus(SourceStatus status) {
    return Boundary([&] { SetTrustBit(qrt::file_status::UntrustedSource, status.value); });
}

ResultCode OXA_CALL FileIoInternal::GetTrustedStatus(TrustedStatus& status) const {
    return Boundary([&] { status.value = HasTrustBit(qrt::file_status::Trusted); });
}

ResultCode OXA_CALL FileIoInternal::SetTrustedStatus(TrustedStatus status) {
    return Boundary([&] { SetTrustBit(qrt::file_status::Trusted, status.value); });
}

NT_FILE_BASIC_INFORMATION FileIoInternal::BasicInformation() const {
    NT_FILE_BASIC_INFORMATION information;
    QueryBasicInformation(Handle(), information);
    return information;
}

void FileIoInternal::SetTime(datetime_t NT_FILE_BASIC_INFORMATION::*field, datetime_t time) {
    NT_FILE_BASIC_INFORMATION information = BasicInformation();
    information.*field = time;
    SetBasicInformation(Handle(), information);
}

void FileIoInternal::ChangeAttributes(uint32_t keep, uint32_t set) {
    NT_FILE_BASIC_INFORMATION information = BasicInformation();
    const uint32_t attributes = (information.FileAttributes & keep) | set;
    // To Windows, 0 means "leave them as they are".
    information.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    SetBasicInformation(Handle(), information);
}

bool FileIoInternal::HasTrustBit(uint64_t bit) const {
    uint64_t word = 0;
    ThrowIfFailed(QRT_GetFileTrustStatus(Context(), reinterpret_cast<uintptr_t>(Handle()), &word));
    return (word & bit) != 0;
}

void FileIoInternal::SetTrustBit(uint64_t bit, uint32_t status) {
    ThrowIfFailed(QRT_SetFileTrustStatus(Context(), reinterpret_cast<uintptr_t>(Handle()), bit,
                                         qrt::file_status::TrustBits(bit, status)));
}

} // namespace zorv
