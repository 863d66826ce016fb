#pragma once

#include <cstdint>

namespace oxa {

/// Counts a second, read once when the module is loaded; 0 when Windows did not tell.
uint64_t GetPerformanceFrequency() noexcept;

uint64_t ReadPerformanceCounter() noexcept;

/// The time between two readings; 0 when the frequency is unknown.
uint64_t CountsToNanoseconds(uint64_t counts) noexcept;

} // namespace oxa
