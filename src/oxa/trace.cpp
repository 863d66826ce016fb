/*
 * Formats trace messages in the manner of a standard output stream, but straight into a buffer
 * that belongs to the tracer. A TraceStream takes the buffer over from a TraceRecord, the write
 * methods obtain room in it through Reserve, and Commit passes it back with the length used. Text
 * for which no room can be had is dropped without an error, so tracing does not disturb the
 * caller.
 */
#include <oxa/rtl/trace.h>

#include <oxa/rtl/format.h>
#include <oxa/rtl/text_conversion.h>

namespace oxa {
namespace {

using Ios = std::ios_base;

// The group holds the bits that are cleared before the flag is set: hex after dec replaces it,
// while showbase leaves the other flags alone.
struct FlagChange {
    TraceStream::Manipulator manipulator;
    Ios::fmtflags flag;
    Ios::fmtflags group;
};

constexpr FlagChange FlagChanges[] = {
    {std::hex, Ios::hex, Ios::basefield},
    {std::dec, Ios::dec, Ios::basefield},
    {std::oct, Ios::oct, Ios::basefield},
    {std::showbase, Ios::showbase, Ios::showbase},
    {std::left, Ios::left, Ios::adjustfield},
    {std::right, Ios::right, Ios::adjustfield},
    {std::internal, Ios::internal, Ios::adjustfield},
    {std::fixed, Ios::fixed, Ios::floatfield},
    {std::scientific, Ios::scientific, Ios::floatfield},
};

constexpr const char* NullText = "(null)";

} // namespace

// The exchange leaves the record without a buffer, so the stream alone now writes to it and
// commits it.
TraceStream::TraceStream(TraceRecord& record) noexcept
    : m_tracer(record.m_tracer.get()), m_buffer(std::exchange(record.m_buffer, nullptr)),
      m_capacity(m_buffer ? TraceRecord::InitialCapacity : 0) {}

void TraceStream::Commit() noexcept {
    if (m_buffer)
        m_tracer->CommitBuffer(m_buffer, m_length);
}

TraceStream& TraceStream::Width(uint32_t width) noexcept {
    m_width = width;
    return *this;
}

TraceStream& TraceStream::Fill(char fill) noexcept {
    m_fill = fill;
    return *this;
}

char* TraceStream::Reserve(uint32_t count) noexcept {
    // A sum smaller than m_length means that the 32-bit addition wrapped.
    const uint32_t needed = m_length + count;
    if (!m_buffer || needed < m_length)
        return nullptr;
    if (needed > m_capacity) {
        // At least doubling keeps enlargements rare. A capacity of 100 with 90 used becomes 200
        // for 20 more characters, but 390 for 300 more.
        const uint32_t capacity = std::max(2 * m_capacity, needed);
        if (m_tracer->GetBuffer(TraceLevel::Enlarge, &m_buffer, capacity) != result::Ok || !m_buffer) {
            // After a refusal the buffer's content is no longer ours to rely on.
            m_length = m_capacity = 0;
            return nullptr;
        }
        m_capacity = capacity;
    }
    // Returns the start of the new room and already counts it as used, so the caller must fill all
    // of it.
    return m_buffer + std::exchange(m_length, needed);
}

void TraceStream::Put(std::string_view text) noexcept {
    if (char* room = Reserve(text.size()))
        std::ranges::copy(text, room);
}

void TraceStream::Pad(uint32_t count) noexcept {
    if (char* room = Reserve(count))
        std::fill_n(room, count, m_fill);
}

uint32_t TraceStream::TakePadding(uint32_t fieldSize) noexcept {
    // As with standard streams, a width applies to one field and is then reset, even if it needed
    // no padding. The fill character stays.
    const uint32_t width = std::exchange(m_width, 0);
    return width > fieldSize ? width - fieldSize : 0;
}

uint32_t TraceStream::Base() const noexcept {
    const Ios::fmtflags base = m_flags & Ios::basefield;
    return base == Ios::hex ? 16 : base == Ios::oct ? 8 : 10;
}

TraceStream& TraceStream::WritePadded(std::string_view prefix, std::string_view text) noexcept {
    const uint32_t padding = TakePadding(prefix.size() + text.size());
    const Ios::fmtflags adjustment = m_flags & Ios::adjustfield;
    // Without an adjustment flag the text is aligned to the right. Internal alignment pads after
    // the prefix: -7 with width 4 and fill '0' becomes "-007".
    if (adjustment != Ios::left && adjustment != Ios::internal)
        Pad(padding);
    Put(prefix);
    if (adjustment == Ios::internal)
        Pad(padding);
    Put(text);
    if (adjustment == Ios::left)
        Pad(padding);
    return *this;
}

TraceStream& TraceStream::WriteWidePadded(std::wstring_view text) noexcept {
    // The width counts UTF-16 units, not the bytes that they become. Internal alignment acts like
    // right here, as there is no prefix.
    const uint32_t padding = TakePadding(text.size());
    const bool left = (m_flags & Ios::adjustfield) == Ios::left;
    if (!left)
        Pad(padding);

    // A conversion that stops early does so at the same character both times.
    uint32_t size = 0;
    // The first call only counts, so that the second can write straight into the trace buffer,
    // with size as its capacity.
    WideToMultibyteReplacing(text, nullptr, size);
    if (char* room = Reserve(size))
        WideToMultibyteReplacing(text, room, size);

    if (left)
        Pad(padding);
    return *this;
}

TraceStream& TraceStream::WriteText(const char* text) noexcept {
    return WritePadded({}, text ? text : NullText);
}

TraceStream& TraceStream::WriteWideText(const wchar_t* text) noexcept {
    return text ? WriteWidePadded(text) : WriteText(NullText);
}

TraceStream& TraceStream::WriteUnsigned(uint64_t value) noexcept {
    return WritePadded(m_flags & Ios::showbase ? Digits::BasePrefix(Base()) : "", Digits(value, Base()).Text());
}

TraceStream& TraceStream::WriteSigned(int64_t value, uint64_t bitPattern) noexcept {
    // Hex and octal show the bit pattern chosen by the caller: a 32-bit -1 passed as 0xffffffff
    // gives eight digits instead of the sixteen of the widened value.
    if (value >= 0 || Base() != 10)
        return WriteUnsigned(bitPattern);
    // Subtracting as unsigned also gives the right magnitude for the smallest int64_t, which
    // cannot be negated as a signed value.
    return WritePadded("-", Digits(0 - static_cast<uint64_t>(value), 10).Text());
}

TraceStream& TraceStream::WritePointer(const void* pointer) noexcept {
    return WritePadded(Digits::BasePrefix(16), Digits(reinterpret_cast<uintptr_t>(pointer), 16).Text());
}

TraceStream& TraceStream::ApplyManipulator(Manipulator manipulator) noexcept {
    // A manipulator without a row in the table leaves the flags as they are.
    const auto* change = std::ranges::find(FlagChanges, manipulator, &FlagChange::manipulator);
    if (change != std::end(FlagChanges))
        m_flags = (m_flags & ~change->group) | change->flag;
    return *this;
}

} // namespace oxa
