#include "files/file_exchange.h"

#include "files/file_helpers.h"
#include "utils/errors.h"
#include "utils/nt_status.h"

#include <oxa/rtl/objclient.h>

#include <boost/algorithm/string/predicate.hpp>

#include <optional>
#include <type_traits>

namespace zorv {
namespace {

using oxa::types::wstring_t;

/// A name as it is reported, and the rename that gives it: to `native` in `folder`, or to the full native name
/// `native` when there is no folder. Every rename of an exchange is made ready before the first, so that none of
/// them, and none that undoes one, can fail for want of memory.
struct Name {
    Name(wstring_t text, const wstring_t& native, HANDLE folder = nullptr)
        : text(std::move(text)), rename(folder, native, false) {}

    wstring_t text;
    RenameInformation rename;
};

struct Names {
    Name origin;
    Name temp;
    Name target;
};

/// The two files, each by the name that it has at first.
enum class Side { Origin, Target };

struct Renamed {
    explicit operator bool() const noexcept { return Succeeded(code); }

    ResultCode code = result::Ok;
    DWORD lastError = ERROR_SUCCESS;
};

enum class Step { OriginToTemp, TargetToOrigin, TempToTarget };

struct Failure {
    Step step;
    Renamed cause;
    Renamed restoreTarget = {};
    Renamed restoreOrigin = {};
};

/// `rename(side, to)` renames the file that began as `side`, and must refuse a name that is taken. It cannot throw: a
/// step that failed half-way could not be undone.
template <class Rename>
std::optional<Failure> Exchange(oxa::ITracer* tracer, const Names& names, Rename rename) {
    static_assert(std::is_nothrow_invocable_r_v<Renamed, Rename&, Side, const Name&>);
    Failure failure = {Step::OriginToTemp, rename(Side::Origin, names.temp)};
    if (!failure.cause)
        return failure;

    failure = {Step::TargetToOrigin, rename(Side::Target, names.origin)};
    if (failure.cause) {
        failure = {Step::TempToTarget, rename(Side::Origin, names.target)};
        if (failure.cause)
            return std::nullopt;
        failure.restoreTarget = rename(Side::Target, names.target);
    }
    failure.restoreOrigin = rename(Side::Origin, names.origin);

    if (!failure.restoreTarget)
        ZORV_TRACE_TO(tracer, Error) << "The file " << names.target.text << " is left as " << names.origin.text;
    if (!failure.restoreOrigin)
        ZORV_TRACE_TO(tracer, Error) << "The file " << names.origin.text << " is left as " << names.temp.text;
    return failure;
}

/// A new name in the folder of `path`, and as relative as `path` is.
wstring_t MakeTemporarySiblingName(wstring_t path, const wchar_t* suffix) {
    constexpr size_t DriveLength = 2;

    const std::wstring_view text = NormalizePath(path);
    const size_t backslash = text.rfind(L'\\');
    const size_t folder = backslash != text.npos ? backslash + 1 : text.find(L':') == 1 ? DriveLength : 0;
    return wstring_t(text.substr(0, folder)) + MakeUniqueName(L"zorvpp", suffix);
}

Renamed Move(HANDLE file, const Name& to) noexcept {
    const NTSTATUS status = to.rename.Apply(file);
    if (NT_SUCCESS(status))
        return {};
    const DWORD error = RtlNtStatusToDosError(status);
    return {oxa::Win32FailureToResult(error), error};
}

/// A name of the locked folder.
Name LockedName(const LockedFolder& folder, const wstring_t& text, const wstring_t& name) {
    return {text, name, folder.Get()};
}

[[noreturn]] void ThrowPathFailure(oxa::ITracer* tracer, const Names& names, const Failure& failure) {
    const DWORD error = failure.cause.lastError;
    const BOOL targetRestored = Succeeded(failure.restoreTarget.code);
    const BOOL originRestored = Succeeded(failure.restoreOrigin.code);

    if (failure.step == Step::OriginToTemp) {
        throw Win32Error(error) << "Rename origin to temp failed. origin: " << names.origin.text
                                << " temp: " << names.temp.text;
    }
    if (failure.step == Step::TargetToOrigin) {
        ZORV_TRACE_TO(tracer, Error) << "Rename target to origin failed. target: " << names.target.text
                                     << " origin: " << names.origin.text << " GetLastError = " << error;
        throw Win32Error(error) << "Transaction canceled: rename target to origin failed. "
                                   "Try to restore: rename tmp file to origin res = "
                                << originRestored;
    }
    ZORV_TRACE_TO(tracer, Error) << "Rename temp to target failed. temp: " << names.temp.text
                                 << " target: " << names.target.text << " GetLastError = " << error;
    throw ZorvppException(result::Unspecified)
        << "Transaction canceled: rename tmp to target failed. Try to restore:\t\t\t"
        << "   rename origin to target, rename tmp file to origin renameOriginToTarget = " << targetRestored
        << " renameTmpToOrigin = " << originRestored;
}

[[noreturn]] void ThrowOpenFileFailure(oxa::ITracer* tracer, const Failure& failure) {
    if (failure.step == Step::TempToTarget) {
        ZORV_TRACE_TO(tracer, Error) << "Rename temp (original) to target failed.";
        throw ZorvppException(result::Unspecified)
            << "Transaction canceled: rename original(now temp) to target failed. Try to restore:"
            << "\t\t\t\t\t\t\t\t\t\t\t\t" << std::hex << "   restoreTarget = " << failure.restoreTarget.code
            << " restoreOriginal = " << failure.restoreOrigin.code;
    }
    if (failure.step == Step::TargetToOrigin)
        ZORV_TRACE_TO(tracer, Error) << "Rename target to original failed. Try to rename temp to original...";
    if (!failure.restoreOrigin)
        throw ZorvppException(failure.restoreOrigin.code) << "Rename temp to original failed...";
    throw ZorvppException(failure.cause.code);
}

/// Only the library's own files are exchanged; they are renamed by their handles.
struct OpenFile {
    explicit OpenFile(oxa::IIO* file)
        : io(oxa::QueryInterface<IFileIoInternal>(file)), handle(oxa::QueryInterface<IFileHandle>(file)) {}

    oxa::objptr_t<IFileIoInternal> io;
    oxa::objptr_t<IFileHandle> handle;
};

HANDLE HandleOf(IFileHandle& file) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ThrowIfError(file.GetHandle(handle));
    return handle;
}

wstring_t GetTargetKernelName(IFileHandle& target) {
    return GetKernelObjectName(HandleOf(target));
}

/// The name by which the file was opened, in long names, below its volume: a rename by the handle moves that name.
wstring_t LinkName(HANDLE file) {
    wstring_t name;
    for (DWORD room = MAX_PATH;;) {
        name.resize(room);
        const DWORD length =
            GetFinalPathNameByHandleW(file, name.data(), room, FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
        if (length == 0)
            throw LastError() << "GetFinalPathNameByHandle failed.";
        if (length < room) {
            name.resize(length);
            return name;
        }
        room = length;
    }
}

/// Before anything moves: a first file other than the locked one would be moved into the locked folder under a
/// temporary name, and a second that is the locked one onto itself. Files are told apart by identity, since names
/// of one file differ in text (short names, case); a hard link of the locked file is that file by another name, which
/// the first rename would move.
void CheckExchangedFiles(const LockedFolder& folder, const wstring_t& origin, const OpenFile& first,
                         const OpenFile& second) {
    oxa::KernelHandle file;
    if (const NTSTATUS status = folder.OpenForAttributes(file); !NT_SUCCESS(status))
        throw NtStatusError(result::InvalidArgument, status) << "The locked file cannot be opened: " << origin;
    const FileIdentity locked = IdentifyFile(file.Get());
    const HANDLE original = HandleOf(*first.handle);
    if (!IdentifyFile(original).IsSameFile(locked) ||
        (locked.links > 1 && !boost::iequals(LinkName(original).view(), LinkName(file.Get()).view())))
        throw ZorvppException(result::InvalidArgument) << "The first file is not the locked file " << origin;
    const FileIdentity target = IdentifyFile(HandleOf(*second.handle));
    if (target.IsSameFile(locked) || target.IsFolder())
        throw ZorvppException(result::InvalidArgument)
            << "The second file is the locked file " << origin << " or a folder";
}

} // namespace

void ExchangePaths(oxa::ITracer* tracer, const LockedFolder& folder, const wstring_t& origin, const wchar_t* target) {
    if (!FileExists(target))
        throw ZorvppException(result::InvalidArgument)
            << "Target file doesn't exist." << target << "origin: " << origin;
    const oxa::FileHandle second = OpenToMove(target);
    if (!second)
        throw LastError() << "Cannot open the target to move it. target: " << target << " origin: " << origin;

    const Name originName = LockedName(folder, origin, folder.FileName());
    oxa::KernelHandle first;
    if (const NTSTATUS status = folder.OpenToMove(first); !NT_SUCCESS(status)) {
        // A folder of that name counts as missing too; the move refuses to replace it.
        if (const Renamed moved = Move(second.Get(), originName); !moved) {
            throw Win32Error(moved.lastError)
                << "Rename target to origin failed (origin doesn't exist). target: " << target << " origin: " << origin;
        }
        return;
    }

    const wstring_t temp = MakeTemporarySiblingName(target, L"ew");
    const Names names = {originName, {temp, DosPath2NtPath(temp.c_str())}, {target, DosPath2NtPath(target)}};
    const auto rename = [&](Side side, const Name& to) noexcept {
        return Move(side == Side::Origin ? first.Get() : second.Get(), to);
    };
    if (const auto failure = Exchange(tracer, names, rename))
        ThrowPathFailure(tracer, names, *failure);
}

void ExchangeOpenFiles(oxa::ITracer* tracer, const LockedFolder& folder, const wstring_t& origin, oxa::IIO* original,
                       oxa::IIO* target) {
    const OpenFile first(original);
    const OpenFile second(target);
    CheckExchangedFiles(folder, origin, first, second);

    const wstring_t temp = MakeTemporarySiblingName(origin, L"ew_io");
    wstring_t tempInFolder;
    SplitPath(temp, tempInFolder);
    const wstring_t targetName = GetTargetKernelName(*second.handle);
    const Names names = {LockedName(folder, DosPath2NtPath(origin.c_str()), folder.FileName()),
                         LockedName(folder, DosPath2NtPath(temp.c_str()), tempInFolder),
                         {targetName, targetName}};
    const auto rename = [&](Side side, const Name& to) noexcept {
        const OpenFile& file = side == Side::Origin ? first : second;
        return Renamed{Boundary(tracer, [&] {
            HANDLE handle = INVALID_HANDLE_VALUE;
            ThrowIfError(file.handle->GetHandle(handle));
            if (const NTSTATUS status = to.rename.Apply(handle); !NT_SUCCESS(status))
                throw NtStatusError(result::Unspecified, status)
                    << "NtSetInformationFile failed. new Name = " << to.text;
        })};
    };
    if (const auto failure = Exchange(tracer, names, rename))
        ThrowOpenFileFailure(tracer, *failure);
}

} // namespace zorv
