/*
 * Keeps the elements in one block marked by three pointers, beside the allocator that the block
 * came from. Insertions of every kind end in `Insert`, which builds the new elements in the spare
 * room and rotates them into place, or leaves the work to `Reallocate`, which builds them in a
 * bigger block and moves the old ones around them. Either way they are complete before the old
 * elements are shifted. Removal shortens the range but keeps the block.
 */
#pragma once

#include <oxa/rtl/allocator.h>

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>

namespace oxa::types {

/// The vector that crosses interfaces. It keeps its allocator, and a growth that throws leaves it unchanged.
/// A value that is inserted may lie inside the vector.
template <class T>
class vector_t {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    vector_t() noexcept = default;
    explicit vector_t(IAllocator* allocator) noexcept : m_allocator(allocator) {}
    /// `count` value-initialised elements.
    explicit vector_t(uint32_t count, IAllocator* allocator = nullptr) : vector_t(allocator) { resize(count); }
    // The delegated constructor has finished when `append` runs, so if that throws, the destructor
    // still frees the block.
    explicit vector_t(std::span<const T> elements, IAllocator* allocator = nullptr) : vector_t(allocator) {
        append(elements);
    }
    vector_t(const vector_t& other) : vector_t(std::span<const T>(other), other.get_allocator()) {}
    vector_t(vector_t&& other) noexcept : m_allocator(other.m_allocator) { swap(other); }
    ~vector_t() {
        clear();
        m_allocator.deallocate(m_begin);
    }

    /// Takes the source's allocator too. `assign` keeps this vector's own, which is what an out argument wants.
    vector_t& operator=(vector_t other) noexcept {
        swap(other);
        return *this;
    }
    void move_assign(vector_t other) noexcept { swap(other); }
    // The copy is complete before the old elements go, so `elements` may view this very vector.
    void assign(std::span<const T> elements) { *this = vector_t(elements, get_allocator()); }

    void swap(vector_t& other) noexcept {
        std::swap(m_begin, other.m_begin);
        std::swap(m_end, other.m_end);
        std::swap(m_capacityEnd, other.m_capacityEnd);
        // The allocator must travel with its block, since the destructor gives the block back
        // through it.
        std::swap(m_allocator, other.m_allocator);
    }

    T* data() noexcept { return m_begin; }
    const T* data() const noexcept { return m_begin; }
    T* begin() noexcept { return m_begin; }
    T* end() noexcept { return m_end; }
    const T* begin() const noexcept { return m_begin; }
    const T* end() const noexcept { return m_end; }
    T& operator[](uint32_t index) noexcept { return m_begin[index]; }
    const T& operator[](uint32_t index) const noexcept { return m_begin[index]; }
    T& back() noexcept { return m_end[-1]; }

    uint32_t size() const noexcept { return static_cast<uint32_t>(m_end - m_begin); }
    bool empty() const noexcept { return m_begin == m_end; }
    uint32_t capacity() const noexcept { return static_cast<uint32_t>(m_capacityEnd - m_begin); }
    static constexpr uint32_t max_size() noexcept { return Allocator<T>::MaxCount; }
    IAllocator* get_allocator() const noexcept { return m_allocator.get(); }

    void reserve(uint32_t count) {
        if (count > capacity())
            Reallocate(count, m_end, 0, [](T*) {});
    }

    void resize(uint32_t count) {
        // `size()` in the lambda is still the old size, because `m_end` moves only after
        // construction.
        if (count <= size())
            erase(m_begin + count, m_end);
        else
            Insert(m_end, count - size(),
                   [&](T* place) { std::uninitialized_value_construct_n(place, count - size()); });
    }

    T* insert(T* position, uint32_t count, const T& value) {
        return Insert(position, count, [&](T* place) { std::uninitialized_fill_n(place, count, value); });
    }
    T* insert(T* position, std::span<const T> elements) {
        return Insert(position, elements.size(),
                      [&](T* place) { std::uninitialized_copy(elements.begin(), elements.end(), place); });
    }
    void append(std::span<const T> elements) { insert(m_end, elements); }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        return *Insert(m_end, 1, [&](T* place) { std::construct_at(place, std::forward<Args>(args)...); });
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    T* erase(T* first, T* last) noexcept {
        // With an empty range the move below would assign each element of the tail to itself.
        if (first != last) {
            // Erasing [1, 3) of 5 elements moves 3 and 4 down to 1 and 2, then destroys the last
            // two slots.
            T* const newEnd = std::move(last, m_end, first);
            std::destroy(newEnd, std::exchange(m_end, newEnd));
        }
        return first;
    }
    void pop_back() noexcept { std::destroy_at(--m_end); }
    void clear() noexcept { std::destroy(m_begin, std::exchange(m_end, m_begin)); }

    friend bool operator==(const vector_t& left, const vector_t& right) { return std::ranges::equal(left, right); }

private:
    /// `construct` makes `count` elements in raw memory, or throws and leaves none.
    template <class Construct>
    T* Insert(T* position, uint32_t count, Construct construct) {
        // Kept as an index because `Reallocate` replaces the block and leaves `position` dangling.
        const auto index = position - m_begin;
        if (count > capacity() - size()) {
            // A full vector of 4 that gains 1 grows to 8; one that gains 6 grows to 10. Capping
            // the doubled size lets a large vector still grow up to the maximum, and 64 bits keep
            // the sum from wrapping.
            const uint64_t doubled = std::min<uint64_t>(uint64_t{2} * size(), max_size());
            Reallocate(std::max(doubled, uint64_t{size()} + count), position, count, construct);
        } else if (count != 0) {
            // If this throws, `m_end` has not moved and the vector is as before.
            construct(m_end);
            m_end += count;
            std::rotate(position, m_end - count, m_end);
        }
        return m_begin + index;
    }

    template <class Construct>
    void Reallocate(uint64_t capacity, T* position, uint32_t count, Construct construct) {
        // The moves below run with both blocks half filled, where a throw could not be undone.
        static_assert(std::is_nothrow_move_constructible_v<T>);
        if (capacity > max_size())
            throw std::length_error("vector::reserve");

        vector_t grown(get_allocator());
        // `m_end` stays at the start until all is in place, so if `construct` throws, `grown`
        // frees its block and destroys no element.
        grown.m_begin = grown.m_end = m_allocator.allocate(static_cast<uint32_t>(capacity));
        grown.m_capacityEnd = grown.m_begin + capacity;

        T* const place = grown.m_begin + (position - m_begin);
        construct(place);
        std::uninitialized_move(m_begin, position, grown.m_begin);
        grown.m_end = std::uninitialized_move(position, m_end, place + count);
        // `grown` now holds the old block, and its destructor destroys the moved-from elements and
        // frees it.
        swap(grown);
    }

    T* m_begin = nullptr;
    T* m_end = nullptr;
    T* m_capacityEnd = nullptr;
    Allocator<T> m_allocator;
};

using bytes_t = vector_t<uint8_t>;
// Four pointer-sized fields of 4 bytes; the three pointers alone would exceed this in a 64-bit
// build.
static_assert(sizeof(bytes_t) == 16);

} // namespace oxa::types
