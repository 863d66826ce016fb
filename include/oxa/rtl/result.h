#pragma once

#include <cstdint>

namespace oxa {

/// The outcome of an interface method: 0 is success, 1 is success with the answer "no", negative is failure.
using ResultCode = int32_t;

namespace result {

constexpr ResultCode Ok = 0;
constexpr ResultCode False = 1;

constexpr auto InterfaceNotSupported = ResultCode(0x80000001);
constexpr auto Unexpected = ResultCode(0x80000040);
constexpr auto OutOfMemory = ResultCode(0x80000041);
constexpr auto NotSupported = ResultCode(0x80000042);
constexpr auto NotImplemented = ResultCode(0x80000043);
constexpr auto BufferTooSmall = ResultCode(0x80000044);
constexpr auto AccessDenied = ResultCode(0x80000045);
constexpr auto InvalidArgument = ResultCode(0x80000046);
constexpr auto NotMatched = ResultCode(0x8000004a);
constexpr auto Unspecified = ResultCode(0x8000004b);
constexpr auto NotFound = ResultCode(0x8000004c);
constexpr auto Found = ResultCode(0x8000004d);
constexpr auto Locked = ResultCode(0x8000004f);
constexpr auto NotLocked = ResultCode(0x80000050);
constexpr auto OperationCancelled = ResultCode(0x80000051);
constexpr auto MethodNotFound = ResultCode(0x80000057);
constexpr auto StackIsEmpty = ResultCode(0x80000058);
constexpr auto MediaError = ResultCode(0x80000059);
constexpr auto InvalidSignature = ResultCode(0x8000005a);
constexpr auto InvalidVersion = ResultCode(0x8000005b);
constexpr auto InvalidSize = ResultCode(0x8000005c);
constexpr auto InvalidType = ResultCode(0x8000005d);
constexpr auto InvalidIndex = ResultCode(0x8000005e);
constexpr auto OutOfSpace = ResultCode(0x80000062);
constexpr auto NotReady = ResultCode(0x80000063);
constexpr auto LessThan = ResultCode(0x80000064);
constexpr auto MoreThan = ResultCode(0x80000065);
constexpr auto Prohibited = ResultCode(0x80000066);
constexpr auto AlreadyDone = ResultCode(0x80000067);
constexpr auto NeedReboot = ResultCode(0x80000068);
constexpr auto BasesCorrupted = ResultCode(0x80000069);
constexpr auto InvalidState = ResultCode(0x8000006a);
constexpr auto NotInitialized = ResultCode(0x8000006b);
constexpr auto InsufficientResources = ResultCode(0x8000006c);
constexpr auto UnhandledException = ResultCode(0x80000072);
constexpr auto RequireViolated = ResultCode(0x80000073);
constexpr auto InvariantViolated = ResultCode(0x80000074);
constexpr auto EnsureViolated = ResultCode(0x80000075);
constexpr auto PropertyNotFound = ResultCode(0x80000180);
constexpr auto OperationTimeout = ResultCode(0x80000221);

// Failures that come from the operating system.
constexpr auto PlatformError = ResultCode(0x80010100);
constexpr auto InvalidHandle = ResultCode(0x80010101);
constexpr auto FileNotFound = ResultCode(0x80010102);
constexpr auto PathNotFound = ResultCode(0x80010103);
constexpr auto SharingViolation = ResultCode(0x80010104);
constexpr auto AlreadyExists = ResultCode(0x80010105);
constexpr auto WaitAbandoned = ResultCode(0x80010106);
constexpr auto SymbolNotFound = ResultCode(0x80010107);
constexpr auto SxsIncorrect = ResultCode(0x80010108);
constexpr auto InvalidPathName = ResultCode(0x80010109);
constexpr auto CannotOpenAnonymous = ResultCode(0x80010110);

} // namespace result

constexpr bool Failed(ResultCode code) noexcept {
    return code < 0;
}

constexpr bool Succeeded(ResultCode code) noexcept {
    return code >= 0;
}

constexpr uint32_t GetFacility(ResultCode code) noexcept {
    return (static_cast<uint32_t>(code) >> 16) & 0x7fff;
}

/// An error without a code of its own gives `result::PlatformError`; 0 gives success.
ResultCode Win32ErrorToResult(uint32_t error) noexcept;

/// Call it directly after the Windows call that failed.
ResultCode LastErrorToResult() noexcept;

/// For a Windows call that is known to have failed: an error of 0 gives `result::Unexpected`, never success.
ResultCode Win32FailureToResult(uint32_t error) noexcept;

/// Every success gives 0; a failure outside the Win32 facility gives `result::Unspecified`.
ResultCode HResultToResult(long hr) noexcept;

} // namespace oxa
