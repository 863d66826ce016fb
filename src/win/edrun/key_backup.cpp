#include "edrun/key_backup.h"

#include "edrun/edrun_reg.h"

namespace zorv::driver_load_filter {
namespace {

void ThrowIfNotCopied(LSTATUS status, Where where = Where::current()) {
    if (status != ERROR_SUCCESS) {
        throw ZorvppException(oxa::Win32ErrorToResult(status), where)
            << "Failed to copy the stored rules. status = " << status;
    }
}

LSTATUS IgnoreMissing(LSTATUS status) noexcept {
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

/// Keeps the first failure of several steps.
class FirstFailure {
public:
    void Note(LSTATUS status) noexcept {
        if (m_status == ERROR_SUCCESS)
            m_status = status;
    }
    LSTATUS Status() const noexcept { return m_status; }

private:
    LSTATUS m_status = ERROR_SUCCESS;
};

/// Each attempt starts from the deletion or the open, so the second does not build on what the first left.
template <class Attempt>
LSTATUS TryTwice(Attempt attempt) noexcept {
    const LSTATUS status = attempt();
    return status == ERROR_SUCCESS ? status : attempt();
}

/// As the registry compares names. `ascii` is one of the library's own.
bool IsSameName(std::wstring_view stored, std::string_view ascii) noexcept {
    return std::ranges::equal(stored, ascii,
                              [](wchar_t left, char right) { return towupper(left) == towupper(right); });
}

} // namespace

LSTATUS KeyBackup::Value::WriteTo(HKEY key) const noexcept {
    return RegSetValueExW(key, name.c_str(), 0, type, data.data(), data.size());
}

KeyBackup::KeyBackup(const wchar_t* subkey) : m_subkey(subkey) {
    oxa::RegistryKey key;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, key.Put());
    ThrowIfNotCopied(IgnoreMissing(status));
    m_existed = status == ERROR_SUCCESS;
    if (m_existed)
        CopyValues(key.Get());
}

void KeyBackup::CopyValues(HKEY key) {
    DWORD count = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    ThrowIfNotCopied(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                                      &longestData, nullptr, nullptr));

    // The data buffer is never empty: without one the registry reports a size and copies nothing.
    std::vector<wchar_t> name(longestName + 1);
    std::vector<uint8_t> data(longestData + 1);
    for (DWORD index = 0; index < count; ++index) {
        DWORD nameLength = name.size();
        DWORD dataSize = data.size();
        DWORD type = REG_NONE;
        ThrowIfNotCopied(RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize));
        m_values.push_back({{name.data(), nameLength}, type, {data.begin(), data.begin() + dataSize}});
    }
}

LSTATUS KeyBackup::RestoreKey() const noexcept {
    return TryTwice([this] { return PutKeyBack(); });
}

LSTATUS KeyBackup::RestoreValue(const char* name) const noexcept {
    return TryTwice([this, name] { return PutValueBack(name); });
}

LSTATUS KeyBackup::PutKeyBack() const noexcept {
    FirstFailure failure;
    failure.Note(IgnoreMissing(DeleteKey(HKEY_LOCAL_MACHINE, m_subkey)));
    if (!m_existed)
        return failure.Status();

    oxa::RegistryKey key;
    failure.Note(RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_READ | KEY_WRITE, nullptr, key.Put(), nullptr));
    if (key) {
        for (const Value& value : m_values)
            failure.Note(value.WriteTo(key.Get()));
        failure.Note(RegFlushKey(key.Get()));
    }
    return failure.Status();
}

LSTATUS KeyBackup::PutValueBack(const char* name) const noexcept {
    oxa::RegistryKey key;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_subkey, 0, KEY_READ | KEY_WRITE, key.Put());
    if (status != ERROR_SUCCESS)
        return m_existed ? status : IgnoreMissing(status);

    const auto old = std::ranges::find_if(m_values, [&](const Value& value) { return IsSameName(value.name, name); });
    FirstFailure failure;
    failure.Note(old != m_values.end() ? old->WriteTo(key.Get()) : IgnoreMissing(RegDeleteValueA(key.Get(), name)));
    failure.Note(RegFlushKey(key.Get()));
    return failure.Status();
}

} // namespace zorv::driver_load_filter
