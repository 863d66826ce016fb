#include "support/thread_starts.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// tools/run-test turns these lines into source lines.
void PrintFrame(uintptr_t address) {
    HMODULE module = nullptr;
    char path[MAX_PATH] = "\\?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const char*>(address), &module))
        GetModuleFileNameA(module, path, MAX_PATH);
    std::fprintf(stderr, "frame %s+0x%x\n", std::strrchr(path, '\\') + 1,
                 address - reinterpret_cast<uintptr_t>(module));
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* crash) {
    constexpr int MostFrames = 12;
    struct Frame {
        const Frame* caller;
        uintptr_t returnAddress;
    };

    std::fflush(stdout);
    std::fprintf(stderr, "\nCrashed with exception 0x%lx at\n", crash->ExceptionRecord->ExceptionCode);
    PrintFrame(crash->ContextRecord->Eip);

    const void* const stackEnd = reinterpret_cast<NT_TIB*>(NtCurrentTeb())->StackBase;
    const auto* frame = reinterpret_cast<const Frame*>(crash->ContextRecord->Ebp);
    const void* below = &frame;
    for (int count = 0; count < MostFrames && frame > below && frame + 1 <= stackEnd; ++count) {
        PrintFrame(frame->returnAddress - 1);
        below = std::exchange(frame, frame->caller);
    }
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    SetUnhandledExceptionFilter(ReportCrash);
    std::signal(SIGABRT, [](int) { __builtin_trap(); });
    const int result = RUN_ALL_TESTS();
    WaitForStartingThreads();
    return result;
}
