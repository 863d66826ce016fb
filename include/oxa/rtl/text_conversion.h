#pragma once

// Conversions between UTF-16 and the multibyte form of the current C locale. None of them throws.

#include <oxa/rtl/string.h>

#include <span>

namespace oxa {

struct DecodedCodePoint {
    char32_t value;
    uint32_t units;
};

/// `text` is not empty. A surrogate without its partner stands for itself.
DecodedCodePoint Utf16DecodeCodePoint(std::wstring_view text) noexcept;

/// 0 for a value that is no code point.
uint32_t Utf16UnitCount(char32_t codePoint) noexcept;

/// Returns the number of units written.
uint32_t Utf16EncodeCodePoint(char32_t codePoint, std::span<wchar_t, 2> units) noexcept;

/// Fails with `result::InvalidArgument` or `result::OutOfMemory` and leaves `wide` as it was.
ResultCode MultibyteToWide(std::string_view text, types::wstring_t& wide) noexcept;

/// Fails with `result::InvalidArgument` or `result::OutOfMemory` and leaves `narrow` as it was.
ResultCode WideToMultibyte(std::wstring_view text, types::string_t& narrow) noexcept;

/// Writes "?" for a character without a narrow form. `size` is the buffer's capacity on entry and the number of
/// bytes written on return, also when the buffer is too small (`result::OutOfMemory`). A null buffer only counts.
ResultCode WideToMultibyteReplacing(std::wstring_view text, char* buffer, uint32_t& size) noexcept;

} // namespace oxa
