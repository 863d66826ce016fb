#pragma once

#include <oxa/rtl/host_services.h>
#include <oxa/rtl/objptr.h>

#include <concepts>
#include <ios>
#include <string_view>

/// Writes one record: `OXA_TRACE(tracer, oxa::TraceLevel::Error) << "code = " << std::hex << code;`
/// When the level is off, this costs one call to the tracer and evaluates nothing to the right of it.
#define OXA_TRACE(tracer, level)                                                                                       \
    for (auto oxaRecord = ::oxa::TraceRecord::Begin(tracer, level); oxaRecord.IsOpen();)                               \
    ::oxa::TraceStream(oxaRecord).Self()

namespace oxa {

/// The buffer that a tracer has lent for one record.
class TraceRecord {
public:
    static constexpr uint32_t InitialCapacity = 512;

    /// The record is not open when `tracer` is null or refuses the level.
    static TraceRecord Begin(ITracer* tracer, TraceLevel level) noexcept {
        TraceRecord record;
        char* buffer = nullptr;
        if (tracer && tracer->GetBuffer(level, &buffer, InitialCapacity) == result::Ok && buffer) {
            record.m_tracer = tracer;
            record.m_buffer = buffer;
        }
        return record;
    }

    bool IsOpen() const noexcept { return m_buffer != nullptr; }

private:
    friend class TraceStream;

    objptr_t<ITracer> m_tracer;
    char* m_buffer = nullptr;
};

/// Formats into a record like a standard stream and commits it when it goes out of scope. It never throws and never
/// allocates: text that gets no room is dropped.
class TraceStream {
public:
    using Manipulator = std::ios_base& (*)(std::ios_base&);

    /// Takes the buffer over from `record`, which is then no longer open.
    explicit TraceStream(TraceRecord& record) noexcept;
    TraceStream(const TraceStream&) = delete;
    TraceStream& operator=(const TraceStream&) = delete;
    ~TraceStream() { Commit(); }

    /// Lets a temporary stream be the left side of a free `operator<<`.
    TraceStream& Self() noexcept { return *this; }

    TraceStream& operator<<(const char* text) noexcept { return WriteText(text); }
    TraceStream& operator<<(const wchar_t* text) noexcept { return WriteWideText(text); }
    TraceStream& operator<<(std::string_view text) noexcept { return WritePadded({}, text); }
    TraceStream& operator<<(std::wstring_view text) noexcept { return WriteWidePadded(text); }
    TraceStream& operator<<(char character) noexcept { return WritePadded({}, {&character, 1}); }
    TraceStream& operator<<(wchar_t character) noexcept { return WriteWidePadded({&character, 1}); }
    TraceStream& operator<<(const void* pointer) noexcept { return WritePointer(pointer); }
    TraceStream& operator<<(Manipulator manipulator) noexcept { return ApplyManipulator(manipulator); }
    template <std::integral T>
    TraceStream& operator<<(T value) noexcept {
        if constexpr (std::signed_integral<T>)
            return WriteSigned(value, static_cast<std::make_unsigned_t<T>>(value));
        else
            return WriteUnsigned(value);
    }

    /// The least width of the next field only.
    TraceStream& Width(uint32_t width) noexcept;
    TraceStream& Fill(char fill) noexcept;

private:
    char* Reserve(uint32_t count) noexcept;
    void Put(std::string_view text) noexcept;
    void Pad(uint32_t count) noexcept;
    uint32_t TakePadding(uint32_t fieldSize) noexcept;
    uint32_t Base() const noexcept;
    void Commit() noexcept;

    TraceStream& WritePadded(std::string_view prefix, std::string_view text) noexcept;
    TraceStream& WriteWidePadded(std::wstring_view text) noexcept;
    TraceStream& WriteText(const char* text) noexcept;
    TraceStream& WriteWideText(const wchar_t* text) noexcept;
    TraceStream& WriteUnsigned(uint64_t value) noexcept;
    TraceStream& WriteSigned(int64_t value, uint64_t bitPattern) noexcept;
    TraceStream& WritePointer(const void* pointer) noexcept;
    TraceStream& ApplyManipulator(Manipulator manipulator) noexcept;

    ITracer* m_tracer;
    char* m_buffer;
    uint32_t m_capacity;
    uint32_t m_length = 0;
    std::ios_base::fmtflags m_flags = std::ios_base::skipws | std::ios_base::dec;
    uint32_t m_width = 0;
    char m_fill = ' ';
};

} // namespace oxa
