#pragma once

// Little-endian bytes, written and read by offset. The stand-ins share no record with the library: one that did
// would agree with any mistake in it.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace sim {

using ByteView = std::span<const uint8_t>;

/// `Bytes().U32(7).Text(L"name").PadTo(40)`
class Bytes : public std::vector<uint8_t> {
public:
    using vector::vector;
    explicit Bytes(ByteView bytes) : vector(bytes.begin(), bytes.end()) {}
    static Bytes From(const void* data, size_t size) {
        return Bytes(ByteView(static_cast<const uint8_t*>(data), size));
    }

    Bytes& U8(uint8_t value) { return Raw(&value, sizeof value); }
    Bytes& U16(uint16_t value) { return Raw(&value, sizeof value); }
    Bytes& U32(uint32_t value) { return Raw(&value, sizeof value); }
    Bytes& U64(uint64_t value) { return Raw(&value, sizeof value); }
    /// UTF-16 without a terminator.
    Bytes& Text(std::wstring_view text) { return Raw(text.data(), text.size() * sizeof(wchar_t)); }
    Bytes& TerminatedText(std::wstring_view text) { return Text(text).U16(0); }
    Bytes& Append(ByteView bytes) { return Raw(bytes.data(), bytes.size()); }
    Bytes& Raw(const void* data, size_t size);
    Bytes& Zeros(size_t count) { return PadTo(size() + count); }
    Bytes& PadTo(size_t length);
    Bytes& SetU32(size_t offset, uint32_t value);
};

/// Pairs of hexadecimal digits; blanks are ignored.
Bytes Hex(std::string_view digits);

/// A run of 32-bit values.
Bytes Words(std::initializer_list<uint32_t> values);

/// Prints hexadecimal digits in groups of four bytes.
std::ostream& operator<<(std::ostream& stream, const Bytes& bytes);

// A field that leaves `bytes` throws `std::out_of_range`.

ByteView BytesAt(ByteView bytes, size_t offset, size_t size);
uint8_t U8At(ByteView bytes, size_t offset);
uint16_t U16At(ByteView bytes, size_t offset);
uint32_t U32At(ByteView bytes, size_t offset);
uint64_t U64At(ByteView bytes, size_t offset);
/// `size` counts bytes.
std::wstring TextAt(ByteView bytes, size_t offset, size_t size);
std::wstring TerminatedTextAt(ByteView bytes, size_t offset);

} // namespace sim
