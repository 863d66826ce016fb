#pragma once

// Small values that cross interfaces.

#include <cstdint>
#include <span>

namespace oxa {

/// An enumeration as it crosses an interface. A value outside the enumeration is carried unchanged.
template <class Enum, class Storage = uint32_t>
struct enum_value_t {
    constexpr enum_value_t() noexcept = default;
    constexpr enum_value_t(Enum enumerator) noexcept : value(static_cast<Storage>(enumerator)) {}
    constexpr operator Enum() const noexcept { return static_cast<Enum>(value); }

    Storage value = 0;
};

struct guid_t {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool operator==(const guid_t&) const = default;
};
static_assert(sizeof(guid_t) == 16);

/// 100-nanosecond intervals since 1601-01-01 00:00 UTC, laid out like a FILETIME.
struct datetime_t {
    constexpr datetime_t() noexcept = default;
    constexpr datetime_t(uint32_t lowWord, uint32_t highWord) noexcept : low(lowWord), high(highWord) {}
    constexpr explicit datetime_t(uint64_t ticks) noexcept
        : low(static_cast<uint32_t>(ticks)), high(static_cast<uint32_t>(ticks >> 32)) {}

    constexpr uint64_t Ticks() const noexcept { return uint64_t{high} << 32 | low; }
    bool operator==(const datetime_t&) const = default;

    uint32_t low = 0;
    uint32_t high = 0;
};
static_assert(sizeof(datetime_t) == 8);

namespace hash {

struct md5_t {
    uint8_t bytes[16] = {};

    bool operator==(const md5_t&) const = default;
};

} // namespace hash

namespace types {

/// Elements that somebody else owns.
template <class T>
class range_t {
public:
    constexpr range_t() noexcept = default;
    constexpr range_t(T* first, T* last) noexcept : m_begin(first), m_end(last) {}
    constexpr range_t(std::span<T> elements) noexcept : range_t(elements.data(), elements.data() + elements.size()) {}

    constexpr T* begin() const noexcept { return m_begin; }
    constexpr T* end() const noexcept { return m_end; }
    constexpr uint32_t size() const noexcept { return static_cast<uint32_t>(m_end - m_begin); }
    constexpr bool empty() const noexcept { return m_begin == m_end; }

private:
    T* m_begin = nullptr;
    T* m_end = nullptr;
};
static_assert(sizeof(range_t<char>) == 8);

} // namespace types
} // namespace oxa
