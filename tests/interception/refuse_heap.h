#pragma once

#include "sim/windows/import_replacement.h"

/// The process heap has nothing for the calling thread. The message loops, which may still be starting, are spared.
inline sim::ScopedImport RefuseHeapToThisThread(HMODULE module) {
    return SIM_REPLACE(module, HeapAlloc, [thread = GetCurrentThreadId()](auto allocate, auto... args) -> void* {
        return GetCurrentThreadId() == thread ? nullptr : allocate(args...);
    });
}
