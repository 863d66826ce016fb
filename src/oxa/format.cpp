/*
 * Appends text and integers to a wide string with a given width, fill and alignment. Integers are
 * first turned into characters by Digits and narrow text by Widen; both then end in
 * FormatPaddedWide, which does the padding and returns the number of characters added.
 */
#include <oxa/rtl/format.h>

#include <oxa/rtl/exception.h>
#include <oxa/rtl/text_conversion.h>

namespace oxa {
namespace {

constexpr std::string_view DigitCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";

template <class C>
std::basic_string_view<C> CutToPrecision(std::basic_string_view<C> text, const FormatSpec& spec) {
    return spec.precision < 0 ? text : text.substr(0, spec.precision);
}

types::wstring_t Widen(std::string_view text) {
    types::wstring_t wide;
    if (Failed(MultibyteToWide(text, wide)))
        throw BadCast();
    return wide;
}

} // namespace

Digits::Digits(uint64_t magnitude, uint32_t base) noexcept {
    // Base 0 would divide by zero and base 1 would never bring the magnitude down to zero.
    base = std::clamp<uint32_t>(base, 2, DigitCharacters.size());
    // The last digit comes out first, so m_digits is filled from its end backwards. Testing after
    // the first round gives zero its single digit.
    do {
        m_digits[--m_first] = DigitCharacters[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
}

uint32_t FormatPaddedWide(types::wstring_t& target, const FormatSpec& spec, std::wstring_view text,
                          std::wstring_view prefix) {
    const uint32_t size = prefix.size() + text.size();
    // A fill that does not fit into one wchar_t turns padding off altogether.
    const uint32_t padding = spec.width > size && spec.fill <= WCHAR_MAX ? spec.width - size : 0;
    const auto padIf = [&](bool here) {
        if (here) {
            target.reserve_extra(padding);
            target.resize(target.size() + padding, static_cast<wchar_t>(spec.fill));
        }
    };

    // At most one of the three calls pads: before the prefix, between prefix and text, or after
    // the text. With align 0, width 6 and fill '0', the prefix "-" and the text "42" give
    // "-00042".
    padIf(spec.align > 0);
    target.append(prefix);
    padIf(spec.align == 0);
    target.append(text);
    padIf(spec.align < 0);
    return size + padding;
}

uint32_t FormatInteger(types::wstring_t& target, const FormatSpec& spec, uint64_t magnitude, bool negative) {
    const std::string_view prefix = negative ? "-" : spec.showbase ? Digits::BasePrefix(spec.base) : "";
    const Digits digits(magnitude, spec.base);

    std::array<wchar_t, sizeof digits + 2> wide;
    const auto first = std::ranges::copy(prefix, wide.begin()).out;
    const auto last = std::ranges::copy(digits.Text(), first).out;
    return FormatPaddedWide(target, spec, {first, last}, {wide.begin(), first});
}

uint32_t FormatSigned(types::wstring_t& target, const FormatSpec& spec, int32_t value) {
    // Only base 10 shows a sign; other bases show the 32-bit pattern, so -1 in base 16 becomes
    // ffffffff. Negating the unsigned bits also works for INT32_MIN, which has no positive int32_t
    // counterpart.
    const bool negative = value < 0 && spec.base == 10;
    const auto bits = static_cast<uint32_t>(value);
    return FormatInteger(target, spec, negative ? 0 - bits : bits, negative);
}

uint32_t FormatWideText(types::wstring_t& target, const FormatSpec& spec, std::wstring_view text) {
    return FormatPaddedWide(target, spec, CutToPrecision(text, spec));
}

uint32_t FormatNarrowText(types::wstring_t& target, const FormatSpec& spec, std::string_view text) {
    return FormatPaddedWide(target, spec, Widen(CutToPrecision(text, spec)));
}

} // namespace oxa
