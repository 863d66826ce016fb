#pragma once

#include <oxa/system/handle.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zorv::driver_load_filter {

/// A copy of the values of a key below HKEY_LOCAL_MACHINE.
///
/// Putting them back needs neither memory nor the host's storage service, either of which may be what has just failed.
class KeyBackup {
public:
    /// The key need not exist. Throws when it does and cannot be read. `subkey` outlives the copy.
    explicit KeyBackup(const wchar_t* subkey);

    /// Makes the key what it was, or absent when it was that. After a failure it goes on, and then does it all once
    /// more, so that a call that fails once leaves no value out. Returns the first failure of the last attempt.
    LSTATUS RestoreKey() const noexcept;
    /// The same for one value; the others are left alone.
    LSTATUS RestoreValue(const char* name) const noexcept;

private:
    LSTATUS PutKeyBack() const noexcept;
    LSTATUS PutValueBack(const char* name) const noexcept;

    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<uint8_t> data;

        LSTATUS WriteTo(HKEY key) const noexcept;
    };

    void CopyValues(HKEY key);

    const wchar_t* m_subkey;
    bool m_existed = false;
    std::vector<Value> m_values;
};

} // namespace zorv::driver_load_filter
