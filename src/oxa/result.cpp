/*
 * Translates Windows error codes and HRESULTs into ResultCode values. Win32 codes are looked up in
 * one table, and an error without a row becomes PlatformError. Code that already knows that a call
 * has failed goes through Win32FailureToResult, which does not return Ok for ERROR_SUCCESS.
 */
#include <oxa/rtl/result.h>

#include <windows.h>

#include <algorithm>
#include <iterator>

namespace oxa {
namespace {

struct Win32Mapping {
    uint32_t error;
    ResultCode code;
};

// Several errors may share a result, as the sharing and lock violations do, so the mapping cannot
// be reversed. The search takes the first matching row, and the order of the rows has no other
// meaning.
constexpr Win32Mapping Win32Mappings[] = {
    {ERROR_SUCCESS, result::Ok},
    {ERROR_INVALID_FUNCTION, result::NotSupported},
    {ERROR_FILE_NOT_FOUND, result::FileNotFound},
    {ERROR_PATH_NOT_FOUND, result::PathNotFound},
    {ERROR_ACCESS_DENIED, result::AccessDenied},
    {ERROR_INVALID_HANDLE, result::InvalidHandle},
    {ERROR_NOT_ENOUGH_MEMORY, result::OutOfMemory},
    {ERROR_BAD_LENGTH, result::InvalidSize},
    {ERROR_GEN_FAILURE, result::Unspecified},
    {ERROR_SHARING_VIOLATION, result::SharingViolation},
    {ERROR_LOCK_VIOLATION, result::SharingViolation},
    {ERROR_NOT_SUPPORTED, result::NotSupported},
    {ERROR_FILE_EXISTS, result::AlreadyExists},
    {ERROR_INVALID_PARAMETER, result::InvalidArgument},
    {ERROR_DISK_FULL, result::OutOfSpace},
    {ERROR_INSUFFICIENT_BUFFER, result::BufferTooSmall},
    {ERROR_INVALID_NAME, result::InvalidPathName},
    {ERROR_PROC_NOT_FOUND, result::SymbolNotFound},
    {ERROR_BAD_ARGUMENTS, result::InvalidArgument},
    {ERROR_ALREADY_EXISTS, result::AlreadyExists},
    {ERROR_MORE_DATA, result::BufferTooSmall},
    {ERROR_NOT_FOUND, result::NotFound},
    {ERROR_CANT_OPEN_ANONYMOUS, result::CannotOpenAnonymous},
    {ERROR_INVALID_INDEX, result::InvalidIndex},
    {ERROR_NO_SYSTEM_RESOURCES, result::InsufficientResources},
    {ERROR_TIMEOUT, result::OperationTimeout},
    {ERROR_SXS_CANT_GEN_ACTCTX, result::SxsIncorrect},
};

// One bit wider than the facility field of an HRESULT.
constexpr uint32_t FacilityMask = 0x0fff0000;

} // namespace

ResultCode Win32ErrorToResult(uint32_t error) noexcept {
    const auto* row = std::ranges::find(Win32Mappings, error, &Win32Mapping::error);
    return row != std::end(Win32Mappings) ? row->code : result::PlatformError;
}

// Returns Ok when the last error is ERROR_SUCCESS.
ResultCode LastErrorToResult() noexcept {
    return Win32ErrorToResult(GetLastError());
}

ResultCode Win32FailureToResult(uint32_t error) noexcept {
    // A failed call may leave no error behind, and Ok would then make the failure look like
    // success.
    return error == ERROR_SUCCESS ? result::Unexpected : Win32ErrorToResult(error);
}

ResultCode HResultToResult(long hr) noexcept {
    // Success codes other than S_OK, such as S_FALSE, become Ok as well.
    if (SUCCEEDED(hr))
        return result::Ok;
    // 0x80070005 has facility 7, which is FACILITY_WIN32, and its low 16 bits hold error 5, so it
    // becomes AccessDenied. 0x80070000 carries error 0 and becomes Unexpected.
    if ((hr & FacilityMask) == FACILITY_WIN32 << 16)
        return Win32FailureToResult(HRESULT_CODE(hr));
    return result::Unspecified;
}

} // namespace oxa
