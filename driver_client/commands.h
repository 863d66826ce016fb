#pragma once

#include <cstdint>

namespace qrt {

/// The command codes of the driver, by family. One whose meaning the driver keeps to itself is named by its number.
enum class Command : uint32_t {
    // Registration and connection
    Request1 = 0x1,
    ClientRegisterLegacy = 0x2,
    FileContext = 0x6,
    Request7 = 0x7,
    Requesta = 0xa,
    Request1d = 0x1d,
    ClientRegister = 0x66,
    AppClientRegister = 0x3e9,
    BreakConnection = 0x401,

    // Applications and filters
    FilterDelete = 0x3f4,

    // Collections

    // Event messages and verdicts

    // Logger channel

    // Plain clients

    // Driver state and names

    // Processes

    // Hashes, media and service hooks

    // Pseudo files, file trust and file flags

    // Change tracking, access logging and whitelisting

    // File locks, encryption and image loads

    // Secure input
};

} // namespace qrt
