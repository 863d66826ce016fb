#pragma once

#include <type_traits>
#include <utility>

namespace oxa {

/// Owns one reference to an object. One thread at a time may change a holder.
template <class T>
class objptr_t {
public:
    objptr_t() noexcept = default;
    /// Adds a reference of its own.
    objptr_t(T* object) noexcept : m_object(object) {
        if (m_object)
            m_object->AddRef();
    }
    objptr_t(const objptr_t& other) noexcept : objptr_t(other.m_object) {}
    objptr_t(objptr_t&& other) noexcept : m_object(other.detach()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    objptr_t(objptr_t<U> other) noexcept : m_object(other.detach()) {}
    ~objptr_t() { reset(); }

    objptr_t& operator=(objptr_t other) noexcept {
        swap(*this, other);
        return *this;
    }

    /// Takes over a reference that the caller owns.
    static objptr_t adopt(T* object) noexcept {
        objptr_t holder;
        holder.m_object = object;
        return holder;
    }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    bool operator==(const objptr_t&) const = default;

    /// Code that runs inside the release already sees the holder empty.
    void reset() noexcept {
        if (T* object = detach())
            object->Release();
    }

    /// Hands the reference to the caller.
    [[nodiscard]] T* detach() noexcept { return std::exchange(m_object, nullptr); }

    /// Empties the holder and returns its address, for an out argument.
    T** put() noexcept {
        reset();
        return &m_object;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    friend void swap(objptr_t& a, objptr_t& b) noexcept { std::swap(a.m_object, b.m_object); }

private:
    T* m_object = nullptr;
};

} // namespace oxa
