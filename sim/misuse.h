#pragma once

#include <windows.h>

#include <cstdio>
#include <string_view>

namespace sim {

/// Ends the program for a fault that a real host, driver or Windows would not survive or would silently suffer.
[[noreturn]] inline void Misuse(std::string_view what) {
    std::fprintf(stderr, "sim: %.*s\n", static_cast<int>(what.size()), what.data());
    // As a crash, so that the call stack is printed.
    __builtin_trap();
}

/// The body of a slot that the host keeps for itself.
[[noreturn]] inline void ReservedSlot() {
    Misuse("a reserved slot was called");
}

} // namespace sim
