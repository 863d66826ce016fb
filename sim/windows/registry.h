#pragma once

// What an installed product has in the registry, and a look at it that goes past the host's storage service.

#include "sim/bytes.h"

#include <filesystem>
#include <map>
#include <optional>

namespace sim {

/// A key below HKEY_LOCAL_MACHINE. It is gone, with all that is in it, at the start and at the end of the scope.
class ScopedKey {
public:
    using Values = std::map<std::string, Bytes>;

    explicit ScopedKey(std::string subkey);
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    ~ScopedKey() { Delete(); }

    void Create();
    void Delete();
    /// Leaves the key with these binary values and nothing else.
    void Fill(const Values& values);
    void SetNumber(const std::string& name, uint32_t number);

    /// Nothing when the key does not exist.
    std::optional<Values> Read() const;

private:
    std::string m_subkey;
};

/// A folder to stand for "%SystemRoot%", with an empty early-launch hive in it.
class SystemRoot {
public:
    SystemRoot();
    SystemRoot(const SystemRoot&) = delete;
    SystemRoot& operator=(const SystemRoot&) = delete;
    ~SystemRoot();

    std::wstring Path() const { return m_path; }

    static bool IsHiveLoaded();

private:
    std::filesystem::path m_path;
};

} // namespace sim
