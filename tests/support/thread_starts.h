#pragma once

#include <windows.h>

/// A thread of this program that has neither begun, that is, been through its DLL_THREAD_ATTACH, nor ended; 0 when
/// there is none. The calling thread does not count.
DWORD StartingThread();

/// Returns once every other thread of this program has begun or ended. A test program calls it before it ends: under
/// Wine, a thread that the end of its process finds still starting faults in Wine's own start code and takes the whole
/// process down with a segmentation fault, after its tests have passed. GoogleTest starts such a thread, which watches
/// another for its end, the first time that other thread opens a SCOPED_TRACE or reports a failure: often a moment
/// before a short test program ends. A thread that never begins keeps the program from ending, which the test's
/// timeout turns into a failure.
void WaitForStartingThreads();
