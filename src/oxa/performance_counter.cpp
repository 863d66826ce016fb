/*
 * Reads the performance counter of Windows and converts counts to nanoseconds. The frequency is
 * queried once, during static initialisation, and a failed query yields 0.
 */
#include <oxa/system/performance_counter.h>

#include <windows.h>

namespace oxa {
namespace {

uint64_t QueryFrequency() noexcept {
    LARGE_INTEGER frequency;
    return QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
}

const uint64_t PerformanceCounterFrequency = QueryFrequency();

} // namespace

uint64_t GetPerformanceFrequency() noexcept {
    return PerformanceCounterFrequency;
}

uint64_t ReadPerformanceCounter() noexcept {
    LARGE_INTEGER counter;
    return QueryPerformanceCounter(&counter) ? counter.QuadPart : 0;
}

uint64_t CountsToNanoseconds(uint64_t counts) noexcept {
    const uint64_t frequency = GetPerformanceFrequency();
    // The product is formed in double because it could overflow 64 bits. At 10,000,000 counts per
    // second, 50 counts give 5000 ns.
    return frequency ? static_cast<uint64_t>(static_cast<double>(counts) * 1e9 / static_cast<double>(frequency)) : 0;
}

} // namespace oxa
