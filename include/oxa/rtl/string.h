#pragma once

#include <oxa/rtl/allocator.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oxa {

/// The standard traits, with a null pointer standing for the empty text.
template <class C>
struct char_traits : std::char_traits<C> {
    static uint32_t length(const C* text) noexcept { return text ? std::char_traits<C>::length(text) : 0; }
    static uint32_t byte_length(const C* text) noexcept { return length(text) * sizeof(C); }
    static const C* find_terminator(const C* text, uint32_t count) noexcept {
        return std::char_traits<C>::find(text, count, C());
    }
};

namespace types {

/// The string that crosses interfaces. It is always terminated, keeps its allocator and never shrinks its buffer.
/// An operation that throws leaves it unchanged.
template <class C>
class basic_string_t {
public:
    using value_type = C;
    using view_type = std::basic_string_view<C>;
    static constexpr uint32_t npos = UINT32_MAX;

    basic_string_t() noexcept = default;
    explicit basic_string_t(IAllocator* allocator) noexcept : m_allocator(allocator) {}
    basic_string_t(const C* text, IAllocator* allocator = nullptr) : basic_string_t(allocator) { append(text); }
    explicit basic_string_t(view_type text, IAllocator* allocator = nullptr) : basic_string_t(allocator) {
        append(text);
    }
    /// The one constructor that sizes its buffer exactly.
    basic_string_t(const C* text, uint32_t count, IAllocator* allocator = nullptr) : basic_string_t(allocator) {
        if (count >= max_size())
            throw std::length_error("oxa::basic_string_t constructor");
        if (count > m_capacity)
            UseBuffer(m_allocator.allocate(count + 1), count);
        append(text, count);
    }
    basic_string_t(const basic_string_t& source, uint32_t pos, uint32_t count, IAllocator* allocator = nullptr)
        : basic_string_t(allocator) {
        append(source, pos, count);
    }
    basic_string_t(const basic_string_t& other) : basic_string_t(other.view(), other.get_allocator()) {}
    basic_string_t(basic_string_t&& other) noexcept : m_allocator(other.m_allocator) { TakeText(other); }
    ~basic_string_t() { UseBuffer(m_inline, InlineCapacity); }

    /// Takes the source's allocator too. `assign` keeps this string's own, which is what an out argument wants.
    basic_string_t& operator=(const basic_string_t& other) {
        if (this == &other)
            return *this;
        if (get_allocator() == other.get_allocator())
            return assign(other.view());
        return *this = basic_string_t(other);
    }
    basic_string_t& operator=(basic_string_t&& other) noexcept {
        if (this != &other) {
            UseBuffer(m_inline, InlineCapacity);
            m_allocator = other.m_allocator;
            TakeText(other);
        }
        return *this;
    }
    void swap(basic_string_t& other) noexcept { other = std::exchange(*this, std::move(other)); }

    C* data() noexcept { return m_data; }
    const C* data() const noexcept { return m_data; }
    const C* c_str() const noexcept { return m_data; }
    C* begin() noexcept { return m_data; }
    C* end() noexcept { return m_data + m_size; }
    const C* begin() const noexcept { return m_data; }
    const C* end() const noexcept { return m_data + m_size; }
    C& operator[](uint32_t index) noexcept { return m_data[index]; }
    const C& operator[](uint32_t index) const noexcept { return m_data[index]; }
    view_type view() const noexcept { return {m_data, m_size}; }
    operator view_type() const noexcept { return view(); }

    uint32_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    uint32_t capacity() const noexcept { return m_capacity; }
    /// A string stays below this size.
    static constexpr uint32_t max_size() noexcept { return sizeof(C) == 1 ? 0xfffffffe : 0x7fffffff; }
    IAllocator* get_allocator() const noexcept { return m_allocator.get(); }

    void clear() noexcept { SetSize(0); }

    void reserve_extra(uint32_t extra) {
        if (extra > m_capacity - m_size)
            Grow(extra, ReserveExtraName, [&](C* buffer) { Traits::copy(buffer, m_data, m_size + 1); });
    }

    void resize(uint32_t size, C fill = C()) {
        if (size > m_size) {
            reserve_extra(size - m_size);
            Traits::assign(end(), size - m_size, fill);
        }
        SetSize(size);
    }

    /// Widens the region [pos, pos + length) by `extra` characters. The caller then overwrites all of it.
    void resize_extra_at(uint32_t extra, uint32_t pos, uint32_t length) {
        const uint32_t tail = pos + length;
        const auto place = [&](C* buffer) {
            Traits::move(buffer, m_data, pos);
            Traits::move(buffer + tail + extra, m_data + tail, m_size - tail);
        };
        if (extra > m_capacity - m_size)
            Grow(extra, "oxa::basic_string_t::resize_extra_at", place);
        else
            place(m_data);
        SetSize(m_size + extra);
    }

    /// `text` may lie inside this string.
    basic_string_t& append(const C* text, uint32_t count) {
        if (count > m_capacity - m_size) {
            Grow(count, ReserveExtraName, [&](C* buffer) {
                Traits::copy(buffer, m_data, m_size);
                Traits::copy(buffer + m_size, text, count);
            });
        } else {
            Traits::move(end(), text, count);
        }
        SetSize(m_size + count);
        return *this;
    }
    basic_string_t& append(const C* text) { return append(text, Traits::length(text)); }
    basic_string_t& append(view_type text) { return append(text.data(), text.size()); }
    basic_string_t& append(const C* first, const C* last) { return append(first, last - first); }
    basic_string_t& append(const basic_string_t& source, uint32_t pos, uint32_t count) {
        if (pos > source.m_size)
            throw std::out_of_range("oxa::basic_string_t::append()");
        return append(source.view().substr(pos, count));
    }
    void push_back(C character) { append(&character, 1); }

    basic_string_t& assign(const C* text, uint32_t count) {
        if (count > m_size)
            resize_extra_at(count - m_size, 0, m_size);
        Traits::move(m_data, text, count);
        SetSize(count);
        return *this;
    }
    basic_string_t& assign(const C* text) { return assign(text, Traits::length(text)); }
    basic_string_t& assign(view_type text) { return assign(text.data(), text.size()); }

    /// Replaces up to `count` characters from `pos`.
    basic_string_t& replace(uint32_t pos, uint32_t count, view_type text) {
        if (pos > m_size)
            throw std::out_of_range("oxa::basic_string_t::replace()");
        basic_string_t replaced(*this, 0, pos, get_allocator());
        replaced.append(text).append(*this, pos + std::min(count, m_size - pos), npos);
        return *this = std::move(replaced);
    }

    void erase_impl(uint32_t pos, uint32_t count) {
        if (pos > m_size)
            throw std::out_of_range("oxa::basic_string_t::erase_impl");
        count = std::min(count, m_size - pos);
        Traits::move(m_data + pos, m_data + pos + count, m_size - pos - count);
        SetSize(m_size - count);
    }

    uint32_t find(const C* text, uint32_t count) const noexcept { return view().find(text, 0, count); }
    uint32_t find(const C* text) const noexcept { return find(text, Traits::length(text)); }

    /// The result has no allocator.
    basic_string_t substr(uint32_t pos, uint32_t count = npos) const { return {*this, pos, count}; }

    friend bool operator==(const basic_string_t& left, view_type right) noexcept { return left.view() == right; }
    friend auto operator<=>(const basic_string_t& left, view_type right) noexcept { return left.view() <=> right; }
    friend basic_string_t operator+(basic_string_t left, view_type right) { return std::move(left.append(right)); }

private:
    using Traits = char_traits<C>;
    static constexpr uint32_t InlineCapacity = 16 / sizeof(C) - 1;
    static constexpr const char* ReserveExtraName = "oxa::basic_string_t::reserve_extra()";

    void SetSize(uint32_t size) noexcept {
        m_size = size;
        m_data[size] = C();
    }

    void UseBuffer(C* buffer, uint32_t capacity) noexcept {
        if (m_data != m_inline)
            m_allocator.deallocate(m_data);
        m_data = buffer;
        m_capacity = capacity;
    }

    /// Moves to a buffer with room for `extra` more characters. `fill` runs while the old buffer is still there.
    template <class Fill>
    void Grow(uint32_t extra, const char* member, Fill fill) {
        if (extra >= max_size() - m_size)
            throw std::length_error(member);
        const auto doubled = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{2} * m_capacity, max_size() - 1));
        const uint32_t capacity = std::max(doubled, m_size + extra);
        C* buffer = m_allocator.allocate(capacity + 1);
        fill(buffer);
        UseBuffer(buffer, capacity);
    }

    /// This string is on its inline buffer and has the allocator of `other`.
    void TakeText(basic_string_t& other) noexcept {
        if (other.m_data == other.m_inline) {
            Traits::copy(m_inline, other.m_inline, InlineCapacity + 1);
        } else {
            m_data = std::exchange(other.m_data, other.m_inline);
            m_capacity = std::exchange(other.m_capacity, InlineCapacity);
        }
        m_size = other.m_size;
        other.clear();
    }

    C* m_data = m_inline;
    uint32_t m_size = 0;
    uint32_t m_capacity = InlineCapacity;
    Allocator<C> m_allocator;
    C m_inline[InlineCapacity + 1] = {};
};

using string_t = basic_string_t<char>;
using wstring_t = basic_string_t<wchar_t>;
static_assert(sizeof(string_t) == 32 && sizeof(wstring_t) == 32);

} // namespace types
} // namespace oxa
