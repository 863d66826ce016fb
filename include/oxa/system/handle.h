#pragma once

#include <windows.h>

#include <utility>

namespace oxa {

/// Owns a handle. `Traits` has the handle's `Type`, its `Empty()` value and `Close(handle)`.
template <class Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Type handle) noexcept : m_handle(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.Detach()) {}
    ~UniqueHandle() { Reset(); }

    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        Reset(other.Detach());
        return *this;
    }

    Type Get() const noexcept { return m_handle; }
    bool IsValid() const noexcept { return m_handle != Traits::Empty(); }
    explicit operator bool() const noexcept { return IsValid(); }

    /// A failure to close is not reported.
    void Reset(Type handle = Traits::Empty()) noexcept {
        if (const Type old = std::exchange(m_handle, handle); old != Traits::Empty())
            Traits::Close(old);
    }

    [[nodiscard]] Type Detach() noexcept { return std::exchange(m_handle, Traits::Empty()); }

    /// Empties the holder and returns its address, for an out argument.
    Type* Put() noexcept {
        Reset();
        return &m_handle;
    }

private:
    Type m_handle = Traits::Empty();
};

struct KernelHandleTraits {
    using Type = HANDLE;
    static HANDLE Empty() noexcept { return nullptr; }
    static void Close(HANDLE handle) noexcept { CloseHandle(handle); }
};

struct FileHandleTraits : KernelHandleTraits {
    static HANDLE Empty() noexcept { return INVALID_HANDLE_VALUE; }
};

struct RegistryKeyTraits {
    using Type = HKEY;
    static HKEY Empty() noexcept { return nullptr; }
    static void Close(HKEY key) noexcept { RegCloseKey(key); }
};

template <class Pointer>
struct LocalMemoryTraits {
    using Type = Pointer;
    static Pointer Empty() noexcept { return nullptr; }
    static void Close(Pointer block) noexcept { LocalFree(block); }
};

/// An event, semaphore, thread, process or token: null is empty.
using KernelHandle = UniqueHandle<KernelHandleTraits>;
/// What `CreateFileW` returns: `INVALID_HANDLE_VALUE` is empty.
using FileHandle = UniqueHandle<FileHandleTraits>;
using RegistryKey = UniqueHandle<RegistryKeyTraits>;
/// A block that Windows hands out for `LocalFree`.
template <class Pointer>
using LocalMemory = UniqueHandle<LocalMemoryTraits<Pointer>>;

/// The sharing mode that stands in no other opener's way.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace oxa
