#pragma once

// Stored values, assembled apart from the library and with a checksum of their own.

#include "sim/bytes.h"

#include <zorv/load_rules.h>

namespace blobs {

using sim::Bytes;
using sim::Words;

constexpr uint32_t Md5 = 0x8003;
constexpr uint32_t Sha1 = 0x8004;
constexpr uint32_t Sha512 = 0x800e;

/// `body` behind its CRC-32.
inline Bytes Sealed(const Bytes& body) {
    uint32_t crc = 0xffffffff;
    for (const uint8_t byte : body) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (crc & 1 ? 0xedb88320 : 0);
    }
    return Words({~crc}).Append(body);
}

/// `blob` with one word changed, and sealed anew.
inline Bytes Patched(Bytes blob, size_t offset, uint32_t word) {
    return Sealed(Bytes(sim::ByteView(blob.SetU32(offset, word)).subspan(4)));
}

inline Bytes Blob(uint32_t elementCount, uint64_t valueB, uint64_t valueA, uint32_t hashElementCount,
                  const Bytes& elements) {
    return Sealed(Words({36, 0x10000, elementCount}).U64(valueB).U64(valueA).U32(hashElementCount).Append(elements));
}

inline Bytes Block(uint32_t elementCount, const Bytes& elements) {
    return Sealed(Words({16, 0x10000, elementCount}).Append(elements));
}

/// Hashes sort as their numbers do.
inline Bytes Hash(uint16_t number, size_t size = 16) {
    Bytes hash(size, 0xee);
    hash[0] = number >> 8;
    hash[1] = number & 0xff;
    return hash;
}

inline Bytes Md5Element(uint16_t number, uint32_t verdict) {
    return Words({48, 1, Md5, 16, 1, 28, 44}).Append(Hash(number)).U32(verdict);
}

inline Bytes NameElement(uint32_t type, std::wstring_view name, uint32_t verdict) {
    return Words({24 + 2 * name.size(), type, 2 * name.size(), 20, verdict}).Text(name).U32(verdict);
}

inline zorv::HashInfo Key(uint16_t number, uint32_t algorithm = Md5, size_t size = 16) {
    return {algorithm, oxa::types::bytes_t(Hash(number, size))};
}

// The journal.

inline Bytes Digest(uint32_t blockCount) {
    return Sealed(Words({1, 2, 3}).U64(0x1122334455667788).U32(blockCount));
}

inline Bytes Element(uint32_t type, const Bytes& body = {}) {
    return Words({16 + body.size(), type, 0xdddddddd, 0xdddddddd}).Append(body);
}

/// 70 bytes: the data at 56, the first text at 60, and the second from 66 to the very end.
inline Bytes Action() {
    const Bytes fields =
        Bytes().U64(0xa1a2a3a4a5a6a7a8).Append(Words({0xdd, 42, 3, 56, 0xdddd0004, 66, 0xdddd0006, 60}));
    return Element(2, Bytes(fields).U32(0xdd030201).Text({L"a\0c", 3}).Text(L"de"));
}

} // namespace blobs
