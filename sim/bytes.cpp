#include "sim/bytes.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace sim {
namespace {

template <class T>
T ValueAt(ByteView bytes, size_t offset) {
    T value;
    std::memcpy(&value, BytesAt(bytes, offset, sizeof value).data(), sizeof value);
    return value;
}

} // namespace

Bytes& Bytes::Raw(const void* data, size_t size) {
    const auto* first = static_cast<const uint8_t*>(data);
    insert(end(), first, first + size);
    return *this;
}

Bytes& Bytes::PadTo(size_t length) {
    resize(std::max(size(), length));
    return *this;
}

Bytes& Bytes::SetU32(size_t offset, uint32_t value) {
    BytesAt(*this, offset, sizeof value);
    std::memcpy(data() + offset, &value, sizeof value);
    return *this;
}

Bytes Hex(std::string_view digits) {
    std::string packed(digits);
    std::erase(packed, ' ');
    if (packed.size() % 2 != 0)
        throw std::invalid_argument("an odd number of hexadecimal digits");
    Bytes bytes;
    for (size_t at = 0; at < packed.size(); at += 2)
        bytes.U8(static_cast<uint8_t>(std::stoul(packed.substr(at, 2), nullptr, 16)));
    return bytes;
}

Bytes Words(std::initializer_list<uint32_t> values) {
    return Bytes::From(values.begin(), values.size() * sizeof(uint32_t));
}

std::ostream& operator<<(std::ostream& stream, const Bytes& bytes) {
    constexpr const char* Digits = "0123456789abcdef";
    for (size_t at = 0; at < bytes.size(); ++at)
        stream << (at != 0 && at % 4 == 0 ? " " : "") << Digits[bytes[at] / 16] << Digits[bytes[at] % 16];
    return stream;
}

ByteView BytesAt(ByteView bytes, size_t offset, size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset)
        throw std::out_of_range("a field at " + std::to_string(offset) + " leaves " + std::to_string(bytes.size()) +
                                " bytes");
    return bytes.subspan(offset, size);
}

uint8_t U8At(ByteView bytes, size_t offset) {
    return ValueAt<uint8_t>(bytes, offset);
}

uint16_t U16At(ByteView bytes, size_t offset) {
    return ValueAt<uint16_t>(bytes, offset);
}

uint32_t U32At(ByteView bytes, size_t offset) {
    return ValueAt<uint32_t>(bytes, offset);
}

uint64_t U64At(ByteView bytes, size_t offset) {
    return ValueAt<uint64_t>(bytes, offset);
}

std::wstring TextAt(ByteView bytes, size_t offset, size_t size) {
    const ByteView field = BytesAt(bytes, offset, size);
    std::wstring text(size / sizeof(wchar_t), 0);
    std::memcpy(text.data(), field.data(), text.size() * sizeof(wchar_t));
    return text;
}

std::wstring TerminatedTextAt(ByteView bytes, size_t offset) {
    size_t size = 0;
    while (U16At(bytes, offset + size) != 0)
        size += sizeof(wchar_t);
    return TextAt(bytes, offset, size);
}

} // namespace sim
