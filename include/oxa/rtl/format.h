#pragma once

// Numbers and texts appended to a wide string. Each function returns the number of characters that it appended.

#include <oxa/rtl/string.h>

#include <array>

namespace oxa {

struct FormatSpec {
    uint32_t width = 0;     ///< the least number of characters, prefix included
    uint32_t base = 10;     ///< 2 to 36
    int32_t precision = -1; ///< the most characters taken from a text; negative takes all
    int32_t align = 1;      ///< padding goes before (positive), behind the prefix (0) or after (negative)
    uint32_t fill = ' ';    ///< above 0xffff there is no padding
    bool showbase = false;
};

/// In base 10 the value counts as signed; in any other base its bit pattern is written.
struct FormattedInteger {
    uint32_t value;
    FormatSpec spec;
};

constexpr FormattedInteger MakeHexFormat(uint32_t value) noexcept {
    return {value, {.base = 16}};
}

/// The lower-case digits of a number, without any allocation.
class Digits {
public:
    Digits(uint64_t magnitude, uint32_t base) noexcept;

    std::string_view Text() const noexcept { return {m_digits.data() + m_first, m_digits.size() - m_first}; }
    static std::string_view BasePrefix(uint32_t base) noexcept { return base == 16 ? "0x" : base == 8 ? "0" : ""; }

private:
    std::array<char, 64> m_digits;
    uint32_t m_first = 64;
};

uint32_t FormatPaddedWide(types::wstring_t& target, const FormatSpec& spec, std::wstring_view text,
                          std::wstring_view prefix = {});

/// A sign suppresses the prefix of the base.
uint32_t FormatInteger(types::wstring_t& target, const FormatSpec& spec, uint64_t magnitude, bool negative = false);

/// Negative values get a sign in base 10 only.
uint32_t FormatSigned(types::wstring_t& target, const FormatSpec& spec, int32_t value);

uint32_t FormatWideText(types::wstring_t& target, const FormatSpec& spec, std::wstring_view text);

/// Throws `std::bad_cast` when the text cannot be converted.
uint32_t FormatNarrowText(types::wstring_t& target, const FormatSpec& spec, std::string_view text);

} // namespace oxa
