#include "sim/windows/registry.h"

#include <oxa/system/handle.h>

#include <fstream>

namespace sim {
namespace {

constexpr const char* HiveKey = "ELAM";

void Check(LSTATUS status) {
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("registry error " + std::to_string(status));
}

oxa::RegistryKey CreateKey(const std::string& subkey) {
    oxa::RegistryKey key;
    Check(RegCreateKeyA(HKEY_LOCAL_MACHINE, subkey.c_str(), key.Put()));
    return key;
}

} // namespace

ScopedKey::ScopedKey(std::string subkey) : m_subkey(std::move(subkey)) {
    Delete();
}

void ScopedKey::Create() {
    CreateKey(m_subkey);
}

void ScopedKey::Delete() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_subkey.c_str());
}

void ScopedKey::Fill(const Values& values) {
    Delete();
    const oxa::RegistryKey key = CreateKey(m_subkey);
    for (const auto& [name, bytes] : values)
        Check(RegSetValueExA(key.Get(), name.c_str(), 0, REG_BINARY, bytes.data(), bytes.size()));
}

void ScopedKey::SetNumber(const std::string& name, uint32_t number) {
    Check(RegSetKeyValueA(CreateKey(m_subkey).Get(), nullptr, name.c_str(), REG_DWORD, &number, sizeof number));
}

std::optional<ScopedKey::Values> ScopedKey::Read() const {
    oxa::RegistryKey key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, m_subkey.c_str(), key.Put()) != ERROR_SUCCESS)
        return std::nullopt;

    Values values;
    for (DWORD index = 0;; ++index) {
        char name[MAX_PATH];
        DWORD length = MAX_PATH;
        DWORD size = 0;
        if (RegEnumValueA(key.Get(), index, name, &length, nullptr, nullptr, nullptr, &size) == ERROR_NO_MORE_ITEMS)
            return values;
        Check(RegQueryValueExA(key.Get(), name, nullptr, nullptr, values[name].Zeros(size).data(), &size));
    }
}

SystemRoot::SystemRoot()
    : m_path(std::filesystem::temp_directory_path() / ("system-root-" + std::to_string(GetCurrentProcessId()))) {
    // A program that crashed has left its hive loaded.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, HiveKey);

    const std::filesystem::path folder = m_path / "System32" / "Config";
    std::filesystem::create_directories(folder);
    // Wine's hives are text files.
    std::ofstream(folder / "elam", std::ios::binary) << "WINE REGISTRY Version 2\n";
}

SystemRoot::~SystemRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

bool SystemRoot::IsHiveLoaded() {
    oxa::RegistryKey key;
    return RegOpenKeyA(HKEY_LOCAL_MACHINE, HiveKey, key.Put()) == ERROR_SUCCESS;
}

} // namespace sim
