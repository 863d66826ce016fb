#pragma once

// Swapping the names of two files, in three renames through a temporary name. No rename replaces a file, so whatever
// fails, and whoever takes a name meanwhile, no content is lost. Failures are thrown as `ZorvppException`, after the
// renames that were made have been undone as far as possible.

#include "files/locked_folder.h"

#include <oxa/rtl/host_services.h>
#include <zorv/file_lock.h>

namespace zorv {

// The locked file is acted on in `folder`; `origin` is its full path, as it is reported.

/// When there is no locked file, the target only moves there.
void ExchangePaths(oxa::ITracer* tracer, const LockedFolder& folder, const oxa::types::wstring_t& origin,
                   const wchar_t* target);

/// `original` is the open locked file. Both files have `IFileIoInternal` and `IFileHandle`.
void ExchangeOpenFiles(oxa::ITracer* tracer, const LockedFolder& folder, const oxa::types::wstring_t& origin,
                       oxa::IIO* original, oxa::IIO* target);

} // namespace zorv
