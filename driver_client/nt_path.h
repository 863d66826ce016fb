#pragma once

// Between DOS paths and the NT paths that requests carry. Nothing here talks to the driver.
//
// `size` is the buffer's capacity in bytes on entry, and the length of the whole NT path on success and with
// `qrt::InsufficientBuffer`. No terminator is written. A path that Windows cannot convert gives E_UNEXPECTED.

#include "driver_client/context.h"

/// E_INVALIDARG for an empty path, and the HRESULT of ERROR_INVALID_NAME for one that is an NT path already.
HRESULT QRT_DosPathToNtPath(const wchar_t* dosPath, wchar_t* ntPath, uint32_t* size) noexcept;

/// For a file that is named like a DOS device ("C:\dir\com1"), which Windows would turn into the device itself.
/// Any other path gives E_INVALIDARG.
HRESULT QRT_DosDevicePathToNtPath(const wchar_t* dosPath, wchar_t* ntPath, uint32_t* size) noexcept;

/// The conversion of Windows as it is.
HRESULT QRT_RtlDosPathToNtPath(const wchar_t* dosPath, wchar_t* ntPath, uint32_t* size) noexcept;

/// `capacity` counts characters.
HRESULT QRT_FilterGetDosName(const wchar_t* volumeName, wchar_t* dosName, uint32_t capacity) noexcept;
