#pragma once

// The driver's locks on file names.

#include "driver_client/context.h"

/// A name in drive-letter form or under `\??` is refused.
HRESULT QRT_LockFileFLE(QRT_CLIENT_CONTEXT* context, const wchar_t* kernelName) noexcept;
HRESULT QRT_UnLockFileFLE(QRT_CLIENT_CONTEXT* context, const wchar_t* kernelName) noexcept;

/// Renames an open file, replacing one of that name. Nothing is sent: the context only lends its allocator.
/// A failed status comes back as an HRESULT of the NT facility.
HRESULT QRT_RenameFile(QRT_CLIENT_CONTEXT* context, HANDLE file, const wchar_t* ntPath) noexcept;
