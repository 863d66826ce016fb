#pragma once

#include <windows.h>

namespace zorv {

/// A pointer of each thread's own. Keep one in a function's static: the system's slot is then taken at the first use
/// and given back as the module unloads. Without a slot to spare, every thread's pointer is null.
class ThreadSlot {
public:
    ThreadSlot() noexcept : m_index(TlsAlloc()) {}
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;
    ~ThreadSlot() {
        if (m_index != TLS_OUT_OF_INDEXES)
            TlsFree(m_index);
    }

    /// The caller's last error stays as it was.
    void* Get() const noexcept {
        if (m_index == TLS_OUT_OF_INDEXES)
            return nullptr;
        const DWORD error = GetLastError();
        void* const value = TlsGetValue(m_index);
        SetLastError(error);
        return value;
    }

    /// Sets the calling thread's pointer for a scope, and then puts back the one before.
    class [[nodiscard]] Scope {
    public:
        Scope(const ThreadSlot& slot, void* value) noexcept : m_slot(slot), m_outer(slot.Get()) { slot.Set(value); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { m_slot.Set(m_outer); }

    private:
        const ThreadSlot& m_slot;
        void* const m_outer;
    };

private:
    void Set(void* value) const noexcept {
        if (m_index != TLS_OUT_OF_INDEXES)
            TlsSetValue(m_index, value);
    }

    const DWORD m_index;
};

} // namespace zorv
