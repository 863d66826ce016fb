#pragma once

// The one way to read bytes that come from a driver, the registry or a device. Offsets and sizes are 64 bits wide,
// so that a sum or product of 32-bit fields arrives here without having wrapped.

#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

namespace oxa {

using ByteView = std::span<const uint8_t>;

template <class T>
concept PlainData = std::is_trivially_copyable_v<T>;

inline ByteView ViewBytes(const void* data, size_t size) noexcept {
    return {static_cast<const uint8_t*>(data), size};
}

template <PlainData T>
ByteView BytesOf(const T& value) noexcept {
    return ViewBytes(&value, sizeof value);
}

/// Nothing when the sum does not fit 32 bits. A term may be the 64-bit product of two 32-bit values.
template <std::integral... Terms>
constexpr std::optional<uint32_t> CheckedSum(Terms... terms) noexcept {
    uint32_t sum = 0;
    if ((__builtin_add_overflow(sum, terms, &sum) || ...))
        return std::nullopt;
    return sum;
}

/// Nothing when the slice leaves `bytes`.
constexpr std::optional<ByteView> Slice(ByteView bytes, uint64_t offset, uint64_t size) noexcept {
    if (offset > bytes.size() || size > bytes.size() - offset)
        return std::nullopt;
    return bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

/// All that lies from `offset` on.
constexpr std::optional<ByteView> Slice(ByteView bytes, uint64_t offset) noexcept {
    return Slice(bytes, offset, bytes.size() - offset);
}

/// A copy of the value at `offset`, which need not be aligned.
template <PlainData T>
std::optional<T> ReadAt(ByteView bytes, uint64_t offset = 0) noexcept {
    const auto field = Slice(bytes, offset, sizeof(T));
    if (!field)
        return std::nullopt;
    T value;
    std::memcpy(&value, field->data(), sizeof value);
    return value;
}

/// Every whole character, NULs too.
template <class C = wchar_t>
std::basic_string<C> ReadCountedText(ByteView bytes) {
    std::basic_string<C> text(bytes.size() / sizeof(C), C());
    if (!text.empty())
        std::memcpy(text.data(), bytes.data(), text.size() * sizeof(C));
    return text;
}

/// The text up to its first NUL, or up to the last whole character when it has none.
template <class C = wchar_t>
std::basic_string<C> ReadText(ByteView bytes) {
    size_t length = 0;
    while (ReadAt<C>(bytes, length * sizeof(C)).value_or(C()) != C())
        ++length;
    return ReadCountedText<C>(bytes.first(length * sizeof(C)));
}

/// The same for a buffer that a Windows call has filled.
inline std::wstring ReadText(std::span<const wchar_t> buffer) {
    return ReadText(ViewBytes(buffer.data(), buffer.size_bytes()));
}

/// Reads fields one after the other. A read that does not fit gives nothing and does not move on.
class ByteReader {
public:
    constexpr explicit ByteReader(ByteView bytes) noexcept : m_rest(bytes) {}

    constexpr ByteView Rest() const noexcept { return m_rest; }
    constexpr bool AtEnd() const noexcept { return m_rest.empty(); }

    constexpr std::optional<ByteView> Take(uint64_t size) noexcept {
        const auto taken = Slice(m_rest, 0, size);
        if (taken)
            m_rest = m_rest.subspan(taken->size());
        return taken;
    }

    template <PlainData T>
    std::optional<T> Peek() const noexcept {
        return ReadAt<T>(m_rest);
    }

    template <PlainData T>
    std::optional<T> Read() noexcept {
        const auto field = Take(sizeof(T));
        return field ? ReadAt<T>(*field) : std::nullopt;
    }

private:
    ByteView m_rest;
};

} // namespace oxa
