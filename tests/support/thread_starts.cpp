#include "support/thread_starts.h"

#include <oxa/system/handle.h>

#include <tlhelp32.h>

#include <set>

namespace {

// Constant-initialised, and the set is never destroyed: threads begin before the program's statics are made and end
// after they are gone.
SRWLOCK lock = SRWLOCK_INIT;
std::set<DWORD>* begun = nullptr;
HANDLE aThreadHasBegun = nullptr;

void NTAPI NoteThread(void* /*module*/, DWORD reason, void* /*reserved*/) {
    // The first thread begins with the process.
    const bool begins = reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH;
    if (!begins && reason != DLL_THREAD_DETACH)
        return;
    AcquireSRWLockExclusive(&lock);
    if (!begun)
        begun = new std::set<DWORD>;
    // Erased when the thread ends, before the system can give its id to another.
    if (begins)
        begun->insert(GetCurrentThreadId());
    else
        begun->erase(GetCurrentThreadId());
    const HANDLE event = aThreadHasBegun;
    ReleaseSRWLockExclusive(&lock);
    if (event && begins)
        SetEvent(event);
}

// The loader calls the program's thread callbacks for every thread, whoever has started it, before its start routine.
[[gnu::section(".CRT$XLM"), gnu::used]] PIMAGE_TLS_CALLBACK noteThread = NoteThread;

bool HasBegun(DWORD thread) {
    AcquireSRWLockShared(&lock);
    const bool known = begun && begun->contains(thread);
    ReleaseSRWLockShared(&lock);
    return known;
}

// A thread that has ended may still be listed while a handle keeps it.
bool HasEnded(DWORD id) {
    const oxa::KernelHandle thread(OpenThread(SYNCHRONIZE, FALSE, id));
    return !thread || WaitForSingleObject(thread.Get(), 0) != WAIT_TIMEOUT;
}

} // namespace

DWORD StartingThread() {
    const oxa::FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return 0;
    DWORD starting = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more && !starting;
         more = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId() &&
            !HasBegun(entry.th32ThreadID) && !HasEnded(entry.th32ThreadID))
            starting = entry.th32ThreadID;
    }
    return starting;
}

void WaitForStartingThreads() {
    AcquireSRWLockExclusive(&lock);
    if (!aThreadHasBegun)
        aThreadHasBegun = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ReleaseSRWLockExclusive(&lock);
    if (!aThreadHasBegun)
        return;

    while (const DWORD starting = StartingThread()) {
        // A thread may also end without having begun.
        const oxa::KernelHandle thread(OpenThread(SYNCHRONIZE, FALSE, starting));
        const HANDLE ends[] = {aThreadHasBegun, thread.Get()};
        if (thread)
            WaitForMultipleObjects(2, ends, FALSE, INFINITE);
    }
}
