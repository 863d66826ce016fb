#pragma once

// Files that the driver opens on the client's behalf. Clients of either kind may send these requests. An `Ex` form
// takes the handle as a block of the caller's length.

#include "driver_client/context.h"

#include <oxa/rtl/types.h>

namespace qrt {

/// Never 0.
using PseudoFileHandle = uint64_t;

} // namespace qrt

/// `ntPath` is a kernel name: a path with a drive letter gives E_INVALIDARG.
HRESULT QRT_PseudoFileOpen(QRT_CLIENT_CONTEXT* context, const wchar_t* ntPath, uint32_t desiredAccess,
                           qrt::PseudoFileHandle* handle) noexcept;
/// Opens for reading. `handleSize` is the capacity on entry and the handle's size after a success.
HRESULT QRT_PseudoFileOpenEx(QRT_CLIENT_CONTEXT* context, const wchar_t* ntPath, void* handle,
                             uint32_t* handleSize) noexcept;
/// As `QRT_PseudoFileOpenEx`, but a null `handle` is refused before the context is looked at.
HRESULT QRT_PseudoFileOpenChecked(QRT_CLIENT_CONTEXT* context, const wchar_t* ntPath, void* handle,
                                  uint32_t* handleSize) noexcept;

/// `size` is the number of bytes to read, which must not be 0, and after a success the driver's count.
HRESULT QRT_PseudoFileRead(QRT_CLIENT_CONTEXT* context, qrt::PseudoFileHandle handle, void* buffer, uint64_t offset,
                           uint32_t* size) noexcept;
HRESULT QRT_PseudoFileReadEx(QRT_CLIENT_CONTEXT* context, const void* handle, uint32_t handleSize, void* buffer,
                             uint64_t offset, uint32_t* size) noexcept;

HRESULT QRT_PseudoFileClose(QRT_CLIENT_CONTEXT* context, qrt::PseudoFileHandle handle) noexcept;
HRESULT QRT_PseudoFileCloseEx(QRT_CLIENT_CONTEXT* context, const void* handle, uint32_t handleSize) noexcept;

HRESULT QRT_PseudoFileGetSize(QRT_CLIENT_CONTEXT* context, qrt::PseudoFileHandle handle, uint64_t* size) noexcept;
HRESULT QRT_PseudoFileGetSizeEx(QRT_CLIENT_CONTEXT* context, const void* handle, uint32_t handleSize,
                                uint64_t* size) noexcept;

/// What the driver leaves out of `value` is zero.
HRESULT QRT_PseudoFileRequest9a(QRT_CLIENT_CONTEXT* context, qrt::PseudoFileHandle handle, uint32_t* value) noexcept;
HRESULT QRT_PseudoFileRequest9aEx(QRT_CLIENT_CONTEXT* context, const void* handle, uint32_t handleSize,
                                  uint32_t* value) noexcept;

/// All outputs are required.
HRESULT QRT_GetFileInfo(QRT_CLIENT_CONTEXT* context, qrt::PseudoFileHandle handle, uint32_t* attributes,
                        uint64_t* driverValue, uint64_t* creationTime, uint64_t* lastAccessTime,
                        uint64_t* lastWriteTime) noexcept;

HRESULT QRT_GetFileMD5(QRT_CLIENT_CONTEXT* context, qrt::PseudoFileHandle handle, oxa::hash::md5_t* digest) noexcept;
