#pragma once

// Opening a file by the framework's words, with access to all of its security descriptor. Failures are thrown as
// `ZorvppException`.

#include <oxa/rtl/io.h>
#include <oxa/rtl/string.h>
#include <oxa/system/handle.h>

#include <memory>

namespace zorv {

/// Its last owner closes the file.
using NativeFileHandle = std::shared_ptr<const oxa::FileHandle>;

// Bits without a meaning are dropped, so no FILE_FLAG_ value gets through.
DWORD MapIoAccessToWin32(uint32_t access) noexcept;
DWORD MapIoShareToWin32(uint32_t share) noexcept;
DWORD MapIoAttributesToWin32(uint32_t flags) noexcept;
/// An unknown value opens an existing file.
DWORD MapIoDispositionToWin32(uint32_t disposition) noexcept;

/// Opens or creates `name` in the folder `folder`, as `CreateFileW` would without a template. The token must hold the
/// security and restore privileges; they are left as they were found.
NativeFileHandle CreateWithAccessSystemSecurity(HANDLE folder, std::wstring_view name, uint32_t access, uint32_t share,
                                                SECURITY_ATTRIBUTES* security, uint32_t disposition, uint32_t flags);

/// The parts of a security descriptor that are copied on this version of Windows.
SECURITY_INFORMATION FileSecurityInformationMask();

/// In self-relative form.
oxa::LocalMemory<PSECURITY_DESCRIPTOR> GetFileSecurityDescriptor(HANDLE file);

} // namespace zorv
