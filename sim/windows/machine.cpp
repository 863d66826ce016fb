#include "sim/windows/machine.h"

#include "sim/misuse.h"

#include <algorithm>
#include <utility>

namespace sim {
namespace {

std::wstring RootOf(const VolumeRow& volume) {
    return LR"(\\?\)" + volume.guidName + L'\\';
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL CopyText(const std::wstring& text, wchar_t* buffer, DWORD length) {
    if (text.size() >= length)
        return Fail(ERROR_MORE_DATA);
    std::copy_n(text.c_str(), text.size() + 1, buffer);
    return TRUE;
}

} // namespace

Machine::Machine(HMODULE module, MachineTable rows)
    : table(std::move(rows)), plugAndPlay(module, table, failure), storage(module, table, failure) {
    ReplaceVolumeSearch(module);
    ReplaceVolumeQueries(module);
    ReplaceControlKey(module);
}

size_t Machine::OpenObjects() const {
    const std::lock_guard guard(m_lock);
    return plugAndPlay.OpenSets() + storage.OpenHandles() + m_searchPositions.size() + m_controlKeys.size();
}

DeviceRow& Machine::Device(std::wstring_view instanceId) {
    return table.devices.at(std::ranges::find(table.devices, instanceId, &DeviceRow::instanceId) -
                            table.devices.begin());
}

void Machine::ReplaceVolumeSearch(HMODULE module) {
    const auto first = [this](auto, wchar_t* name, DWORD length) {
        const std::lock_guard guard(m_lock);
        const auto search = reinterpret_cast<HANDLE>(++m_lastSearch);
        m_searchPositions[search] = 0;
        if (NextVolume(search, name, length))
            return search;
        m_searchPositions.erase(search);
        return INVALID_HANDLE_VALUE;
    };
    const auto next = [this](auto, auto... args) {
        const std::lock_guard guard(m_lock);
        return NextVolume(args...);
    };
    const auto close = [this](auto, HANDLE search) {
        const std::lock_guard guard(m_lock);
        if (m_searchPositions.erase(search) == 0)
            Misuse("a volume search that is not open is closed");
        return TRUE;
    };
    m_imports.push_back(SIM_REPLACE(module, FindFirstVolumeW, first));
    m_imports.push_back(SIM_REPLACE(module, FindNextVolumeW, next));
    m_imports.push_back(SIM_REPLACE(module, FindVolumeClose, close));
}

BOOL Machine::NextVolume(HANDLE search, wchar_t* name, DWORD length) {
    size_t& position = m_searchPositions.at(search);
    if (position == table.volumes.size())
        return Fail(ERROR_NO_MORE_FILES);
    return CopyText(RootOf(table.volumes[position++]), name, length);
}

void Machine::ReplaceVolumeQueries(HMODULE module) {
    const auto information = [this](auto, const wchar_t* root, wchar_t* label, DWORD labelLength, DWORD*, DWORD*,
                                    DWORD*, wchar_t* fileSystem, DWORD fileSystemLength) -> BOOL {
        const auto volume = std::ranges::find(table.volumes, root, RootOf);
        if (volume == table.volumes.end())
            return Fail(ERROR_INVALID_NAME);
        if (volume->fileSystem.empty())
            return Fail(ERROR_NOT_READY);
        return CopyText(volume->label, label, labelLength) &&
               CopyText(volume->fileSystem, fileSystem, fileSystemLength);
    };
    const auto dosDevice = [this](auto original, const wchar_t* name, wchar_t* target, DWORD length) -> DWORD {
        const auto volume = std::ranges::find(table.volumes, name ? name : L"", &VolumeRow::guidName);
        if (volume == table.volumes.end())
            return original(name, target, length);
        if (volume->deviceName.empty())
            return Fail(ERROR_FILE_NOT_FOUND);
        return CopyText(volume->deviceName + L'\0', target, length) ? volume->deviceName.size() + 2 : 0;
    };
    m_imports.push_back(SIM_REPLACE(module, GetVolumeInformationW, information));
    m_imports.push_back(SIM_REPLACE(module, QueryDosDeviceW, dosDevice));
}

void Machine::ReplaceControlKey(HMODULE module) {
    const auto open = [this](auto original, HKEY root, const wchar_t* path, HKEY* key) {
        const LSTATUS status = original(root, path, key);
        if (status == ERROR_SUCCESS && root == HKEY_LOCAL_MACHINE &&
            SameName(path, LR"(SYSTEM\CurrentControlSet\Control)")) {
            const std::lock_guard guard(m_lock);
            m_controlKeys.insert(*key);
        }
        return status;
    };
    const auto query = [this](auto original, HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                              DWORD* size) -> LSTATUS {
        const std::lock_guard guard(m_lock);
        if (!m_controlKeys.contains(key))
            return original(key, name, reserved, type, data, size);
        if (!table.controlValues.contains(name))
            return ERROR_FILE_NOT_FOUND;
        const Bytes& value = table.controlValues[name];
        if (std::exchange(*size, value.size()) < value.size())
            return ERROR_MORE_DATA;
        std::ranges::copy(value, data);
        return ERROR_SUCCESS;
    };
    const auto close = [this](auto original, HKEY key) {
        const std::lock_guard guard(m_lock);
        m_controlKeys.erase(key);
        return original(key);
    };
    m_imports.push_back(SIM_REPLACE(module, RegOpenKeyW, open));
    m_imports.push_back(SIM_REPLACE(module, RegQueryValueExW, query));
    m_imports.push_back(SIM_REPLACE(module, RegCloseKey, close));
}

} // namespace sim
