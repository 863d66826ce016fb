#pragma once

#include <oxa/rtl/exception.h>
#include <oxa/rtl/format.h>

#include <concepts>
#include <ios>

namespace oxa {

/// The details that a throw site appends to its exception. Appending never throws: what gets no memory or cannot be
/// converted is left out, so that the exception being prepared is still the one that is thrown.
class ExceptionMessage {
public:
    const types::wstring_t& Text() const noexcept { return m_text; }

    /// A null text appends nothing.
    void Append(const char* text) noexcept { Append(std::string_view(text, char_traits<char>::length(text))); }
    void Append(const wchar_t* text) noexcept { Append(std::wstring_view(text, char_traits<wchar_t>::length(text))); }
    void Append(char character) noexcept { Append(std::string_view(&character, 1)); }
    void Append(wchar_t character) noexcept { Append(std::wstring_view(&character, 1)); }
    void Append(std::string_view text) noexcept;
    void Append(std::wstring_view text) noexcept;
    void Append(const FormattedInteger& integer) noexcept;
    /// `std::hex` and `std::dec` set the base of the plain integers that follow in this message.
    void Append(std::ios_base& (*manipulator)(std::ios_base&)) noexcept;
    template <std::integral T>
    void Append(T value) noexcept {
        if constexpr (std::signed_integral<T>) {
            const bool negative = value < 0 && m_base == 10;
            AppendInteger(negative ? 0 - static_cast<uint64_t>(value) : static_cast<std::make_unsigned_t<T>>(value),
                          negative);
        } else {
            AppendInteger(value, false);
        }
    }

private:
    void AppendInteger(uint64_t magnitude, bool negative) noexcept;

    types::wstring_t m_text;
    uint32_t m_base = 10;
};

/// A `SystemException` that takes its details like a stream: `throw Derived(code) << "size = " << size;`
class DetailedException : public SystemException {
public:
    explicit DetailedException(ResultCode code, std::source_location where = std::source_location::current()) noexcept
        : SystemException(code, {}, where) {}

    types::wstring_t Description() const override { return SystemException::Description() + m_details.Text(); }
    ExceptionMessage& Details() noexcept { return m_details; }

private:
    ExceptionMessage m_details;
};

template <class E>
concept Detailed = std::derived_from<std::remove_cvref_t<E>, DetailedException>;

/// Returns the exception with its own type, so that `throw` does not slice it.
template <Detailed E, class T>
E&& operator<<(E&& exception, const T& piece) noexcept {
    exception.Details().Append(piece);
    return std::forward<E>(exception);
}

} // namespace oxa
