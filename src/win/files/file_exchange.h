#pragma once

// Swapping the names of two files, in three renames through a temporary name. No rename replaces a file, so whatever
// fails, and whoever takes a name meanwhile, no content is lost. Failures are thrown as `ZorvppException`, after the
// renames that were made have been undone as far as possible.

#include <oxa/rtl/host_services.h>
#include <zorv/file_lock.h>

namespace zorv {

/// When no file can be opened at `origin`, the target only moves there.
void ExchangePaths(oxa::ITracer* tracer, const wchar_t* origin, const wchar_t* target);

/// `original` is the open file of the user path `origin`. Both files have `IFileIoInternal` and `IFileHandle`.
void ExchangeOpenFiles(oxa::ITracer* tracer, const wchar_t* origin, oxa::IIO* original, oxa::IIO* target);

} // namespace zorv
