/*
 * Builds the text of an exception message piece by piece, each text or integer being handed to a
 * formatter that adds it to the end of m_text. These calls go through AppendOrDrop, so a piece
 * that fails to format is left out and the message can still be completed.
 */
#include <oxa/rtl/exception_message.h>

namespace oxa {
namespace {

template <class Format>
void AppendOrDrop(Format format) noexcept {
    try {
        format();
    } catch (...) {
        // The exception that is being prepared matters more than this piece of its text.
        return;
    }
}

} // namespace

void ExceptionMessage::Append(std::string_view text) noexcept {
    AppendOrDrop([&] { FormatNarrowText(m_text, {}, text); });
}

void ExceptionMessage::Append(std::wstring_view text) noexcept {
    AppendOrDrop([&] { FormatWideText(m_text, {}, text); });
}

void ExceptionMessage::Append(const FormattedInteger& integer) noexcept {
    AppendOrDrop([&] { FormatSigned(m_text, integer.spec, static_cast<int32_t>(integer.value)); });
}

// Manipulators other than hex and dec are ignored. The base stays in force for later AppendInteger
// calls, while a FormattedInteger brings its own spec.
void ExceptionMessage::Append(std::ios_base& (*manipulator)(std::ios_base&)) noexcept {
    if (manipulator == std::hex)
        m_base = 16;
    else if (manipulator == std::dec)
        m_base = 10;
}

void ExceptionMessage::AppendInteger(uint64_t magnitude, bool negative) noexcept {
    AppendOrDrop([&] { FormatInteger(m_text, {.base = m_base}, magnitude, negative); });
}

} // namespace oxa
