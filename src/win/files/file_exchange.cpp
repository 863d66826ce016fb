#include "files/file_exchange.h"

#include "files/file_helpers.h"
#include "utils/errors.h"

#include <oxa/rtl/objclient.h>

#include <optional>

namespace zorv {
namespace {

using oxa::types::wstring_t;

struct Names {
    wstring_t origin;
    wstring_t temp;
    wstring_t target;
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

/// `rename(side, from, to)` must not throw, and must refuse a name that is taken.
template <class Rename>
std::optional<Failure> Exchange(oxa::ITracer* tracer, const Names& names, Rename rename) {
    Failure failure = {Step::OriginToTemp, rename(Side::Origin, names.origin, names.temp)};
    if (!failure.cause)
        return failure;

    failure = {Step::TargetToOrigin, rename(Side::Target, names.target, names.origin)};
    if (failure.cause) {
        failure = {Step::TempToTarget, rename(Side::Origin, names.temp, names.target)};
        if (failure.cause)
            return std::nullopt;
        failure.restoreTarget = rename(Side::Target, names.origin, names.target);
    }
    failure.restoreOrigin = rename(Side::Origin, names.temp, names.origin);

    if (!failure.restoreTarget)
        ZORV_TRACE_TO(tracer, Error) << "The file " << names.target << " is left as " << names.origin;
    if (!failure.restoreOrigin)
        ZORV_TRACE_TO(tracer, Error) << "The file " << names.origin << " is left as " << names.temp;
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

Renamed Move(const wchar_t* from, const wchar_t* to) noexcept {
    if (MoveFileW(from, to))
        return {};
    const DWORD error = GetLastError();
    return {oxa::Win32FailureToResult(error), error};
}

[[noreturn]] void ThrowPathFailure(oxa::ITracer* tracer, const Names& names, const Failure& failure) {
    const DWORD error = failure.cause.lastError;
    const BOOL targetRestored = Succeeded(failure.restoreTarget.code);
    const BOOL originRestored = Succeeded(failure.restoreOrigin.code);

    if (failure.step == Step::OriginToTemp)
        throw Win32Error(error) << "Rename origin to temp failed. origin: " << names.origin << " temp: " << names.temp;
    if (failure.step == Step::TargetToOrigin) {
        ZORV_TRACE_TO(tracer, Error) << "Rename target to origin failed. target: " << names.target
                                     << " origin: " << names.origin << " GetLastError = " << error;
        throw Win32Error(error) << "Transaction canceled: rename target to origin failed. "
                                   "Try to restore: rename tmp file to origin res = "
                                << originRestored;
    }
    ZORV_TRACE_TO(tracer, Error) << "Rename temp to target failed. temp: " << names.temp << " target: " << names.target
                                 << " GetLastError = " << error;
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

struct OpenFile {
    explicit OpenFile(oxa::IIO* file)
        : io(oxa::QueryInterface<IFileIoInternal>(file)), handle(oxa::QueryInterface<IFileHandle>(file)) {}

    oxa::objptr_t<IFileIoInternal> io;
    oxa::objptr_t<IFileHandle> handle;
};

wstring_t GetTargetKernelName(IFileHandle& target) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ThrowIfError(target.GetHandle(handle));
    return GetKernelObjectName(handle);
}

} // namespace

void ExchangePaths(oxa::ITracer* tracer, const wchar_t* origin, const wchar_t* target) {
    if (!FileExists(target))
        throw ZorvppException(result::InvalidArgument)
            << "Target file doesn't exist." << target << "origin: " << origin;
    if (!FileExists(origin)) {
        if (const Renamed moved = Move(target, origin); !moved) {
            throw Win32Error(moved.lastError)
                << "Rename target to origin failed (origin doesn't exist). target: " << target << " origin: " << origin;
        }
        return;
    }

    const Names names = {origin, MakeTemporarySiblingName(target, L"ew"), target};
    const auto rename = [](Side, const wstring_t& from, const wstring_t& to) { return Move(from.c_str(), to.c_str()); };
    if (const auto failure = Exchange(tracer, names, rename))
        ThrowPathFailure(tracer, names, *failure);
}

void ExchangeOpenFiles(oxa::ITracer* tracer, const wchar_t* origin, oxa::IIO* original, oxa::IIO* target) {
    const OpenFile first(original);
    const OpenFile second(target);

    const Names names = {DosPath2NtPath(origin), DosPath2NtPath(MakeTemporarySiblingName(origin, L"ew_io").c_str()),
                         GetTargetKernelName(*second.handle)};
    const auto rename = [&](Side side, const wstring_t&, const wstring_t& to) {
        return Renamed{(side == Side::Origin ? first : second).io->RenameTo(to.c_str(), false)};
    };
    if (const auto failure = Exchange(tracer, names, rename))
        ThrowOpenFileFailure(tracer, *failure);
}

} // namespace zorv
