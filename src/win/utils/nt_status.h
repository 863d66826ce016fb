#pragma once

// The native API of Windows and its failures.

#include "utils/errors.h"

#include <winternl.h>

namespace zorv {

// The platform's header of these collides with windows.h.
namespace nt_status {
constexpr auto BufferOverflow = NTSTATUS(0x80000005);
constexpr auto InfoLengthMismatch = NTSTATUS(0xc0000004);
constexpr auto InvalidParameter = NTSTATUS(0xc000000d);
constexpr auto NameTooLong = NTSTATUS(0xc0000106);
} // namespace nt_status

constexpr bool NeedsLargerBuffer(NTSTATUS status) noexcept {
    return status == nt_status::BufferOverflow || status == nt_status::InfoLengthMismatch;
}

/// The error of a failed native call; its text ends with ". " for more to follow.
inline ZorvppException NtStatusError(ResultCode code, NTSTATUS status, Where where = Where::current()) noexcept {
    return ZorvppException(code, where) << "NTSTATUS = 0x" << oxa::MakeHexFormat(status) << ". ";
}

} // namespace zorv
