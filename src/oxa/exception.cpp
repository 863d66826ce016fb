#include <oxa/rtl/exception.h>

#include <oxa/rtl/format.h>
#include <oxa/rtl/result_text.h>

namespace oxa {

Exception::Exception(const Exception& other)
    : std::exception(other), m_file(other.m_file), m_line(other.m_line), m_message(other.m_message),
      m_nested(other.m_nested ? other.m_nested->Clone() : nullptr) {}

types::wstring_t ResultCodeException::Description() const {
    types::wstring_t text = Message();
    if (!text.empty())
        text.append(L": ");
    text.append(L"0x");
    FormatSigned(text, {.width = 8, .base = 16, .fill = '0'}, m_code);
    return std::move(text) + L" (" + GetResultCodeText(m_code) + L")";
}

types::wstring_t GetExceptionDisplayText(const Exception& exception) {
    types::wstring_t text;
    FormatNarrowText(text, {}, exception.what());
    text.append(L" - ").append(exception.Description()).append(L". At ");
    FormatNarrowText(text, {}, exception.File());
    text.append(L"(");
    FormatSigned(text, {}, exception.Line());
    text.append(L") ");
    return text;
}

} // namespace oxa
