/*
 * Converts strings between UTF-16 and the narrow encoding of the C run time, and encodes or
 * decodes single code points. The conversions into strings run twice through CountAndConvert: once
 * without a buffer to learn the size, then into the resized target. A character that cannot be
 * converted ends the conversion with InvalidArgument, unless ToNarrow is told to replace it.
 */
#include <oxa/rtl/text_conversion.h>

#include <cstdlib>

namespace oxa {
namespace {

constexpr char32_t FirstSupplementary = 0x10000;
constexpr char32_t LastCodePoint = 0x10ffff;
constexpr wchar_t HighSurrogates = 0xd800;
constexpr wchar_t LowSurrogates = 0xdc00;
constexpr uint32_t SurrogateBits = 10;
constexpr uint32_t SurrogateMask = (1u << SurrogateBits) - 1;

using CharacterBytes = char[8];

enum class Unconvertible { Fail, Replace };

/// Returns the number of bytes, or 0 for a character without a narrow form.
uint32_t WideCharToBytes(char32_t character, CharacterBytes& bytes) {
    if (character == 0) {
        bytes[0] = 0;
        return 1;
    }
    // The C run time converts single UTF-16 units only.
    int size = 0;
    if (character >= FirstSupplementary || wctomb_s(&size, bytes, sizeof bytes, static_cast<wchar_t>(character)) != 0)
        return 0;
    return std::max(size, 0);
}

/// Returns the number of bytes used, or 0 for a sequence that is no character.
uint32_t BytesToWideChar(std::string_view text, wchar_t& character) {
    // The text must not be empty, as its first byte is read. mbtowc returns 0 for a null
    // character, which would count as a failure here, so a null byte is handled separately.
    character = 0;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no code page of Windows has a shift state
    return text.front() == 0 ? 1 : std::max(std::mbtowc(&character, text.data(), text.size()), 0);
}

// Both conversions only count when there is no buffer.

ResultCode ToNarrow(std::wstring_view text, Unconvertible policy, char* buffer, uint32_t& size) {
    // On entry size is the capacity of the buffer; on return it is the number of bytes written or
    // counted.
    const uint32_t capacity = std::exchange(size, 0);
    while (!text.empty()) {
        const DecodedCodePoint character = Utf16DecodeCodePoint(text);
        CharacterBytes bytes;
        uint32_t count = WideCharToBytes(character.value, bytes);
        // One question mark replaces a whole surrogate pair, because both units are removed from
        // the text below.
        if (count == 0 && policy == Unconvertible::Replace)
            count = WideCharToBytes(U'?', bytes);
        if (count == 0)
            return result::InvalidArgument;
        if (buffer) {
            // With a buffer, size never exceeds capacity, so the subtraction cannot wrap.
            // Characters are written whole or not at all.
            if (count > capacity - size)
                return result::OutOfMemory;
            std::copy_n(bytes, count, buffer + size);
        }
        size += count;
        text.remove_prefix(character.units);
    }
    return result::Ok;
}

ResultCode ToWide(std::string_view text, wchar_t* buffer, uint32_t& size) {
    for (size = 0; !text.empty(); ++size) {
        wchar_t character;
        const uint32_t used = BytesToWideChar(text, character);
        if (used == 0)
            return result::InvalidArgument;
        // The capacity is not checked: the buffer must have been sized by a counting pass over the
        // same text.
        if (buffer)
            buffer[size] = character;
        text.remove_prefix(used);
    }
    return result::Ok;
}

template <class C, class Convert>
ResultCode CountAndConvert(types::basic_string_t<C>& target, Convert convert) {
    uint32_t size = 0;
    // A text that cannot be converted is found here, before the target is changed.
    if (const ResultCode code = convert(nullptr, size); Failed(code))
        return code;
    try {
        target.resize(size);
    } catch (const std::exception&) {
        return result::OutOfMemory;
    }
    return convert(target.data(), size);
}

} // namespace

DecodedCodePoint Utf16DecodeCodePoint(std::wstring_view text) noexcept {
    // The text must not be empty. A surrogate without its partner is returned as its own value
    // with one unit, so a loop over the text still moves on.
    if (text.size() < 2 || (text[0] & ~SurrogateMask) != HighSurrogates || (text[1] & ~SurrogateMask) != LowSurrogates)
        return {text[0], 1};
    // The units 0xd83d and 0xde00 give 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
    return {FirstSupplementary + ((text[0] & SurrogateMask) << SurrogateBits) + (text[1] & SurrogateMask), 2};
}

uint32_t Utf16UnitCount(char32_t codePoint) noexcept {
    // Values above 0x10ffff have no UTF-16 form and give 0, in which case Utf16EncodeCodePoint
    // writes nothing.
    return codePoint < FirstSupplementary ? 1 : codePoint <= LastCodePoint ? 2 : 0;
}

uint32_t Utf16EncodeCodePoint(char32_t codePoint, std::span<wchar_t, 2> units) noexcept {
    const uint32_t count = Utf16UnitCount(codePoint);
    if (count == 1) {
        units[0] = static_cast<wchar_t>(codePoint);
    } else if (count == 2) {
        // 0x1f600 - 0x10000 is 0xf600, whose upper bits 0x3d give 0xd83d. The low unit needs no
        // subtraction, as the low ten bits of 0x10000 are zero: 0x200 gives 0xde00.
        units[0] = static_cast<wchar_t>(HighSurrogates + ((codePoint - FirstSupplementary) >> SurrogateBits));
        units[1] = static_cast<wchar_t>(LowSurrogates + (codePoint & SurrogateMask));
    }
    return count;
}

ResultCode MultibyteToWide(std::string_view text, types::wstring_t& wide) noexcept {
    return CountAndConvert(wide, [&](wchar_t* buffer, uint32_t& size) { return ToWide(text, buffer, size); });
}

ResultCode WideToMultibyte(std::wstring_view text, types::string_t& narrow) noexcept {
    return CountAndConvert(
        narrow, [&](char* buffer, uint32_t& size) { return ToNarrow(text, Unconvertible::Fail, buffer, size); });
}

ResultCode WideToMultibyteReplacing(std::wstring_view text, char* buffer, uint32_t& size) noexcept {
    return ToNarrow(text, Unconvertible::Replace, buffer, size);
}

} // namespace oxa
