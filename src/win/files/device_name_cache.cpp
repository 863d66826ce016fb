#include "files/device_name_cache.h"

#include "files/kernel_name.h"

namespace zorv {
namespace {

using oxa::types::wstring_t;

/// The roots one after the other, each with its terminator.
wstring_t ReadDriveRoots() {
    constexpr uint32_t InitialLength = 512;

    wstring_t roots;
    const auto read = [&](uint32_t length) {
        roots.resize(length);
        return GetLogicalDriveStringsW(length - 1, roots.data());
    };
    DWORD length = read(InitialLength);
    if (length >= InitialLength)
        length = read(length + 1);
    roots.resize(length < roots.size() ? length : 0);
    return roots;
}

} // namespace

ResultCode DeviceNameCache::FinalConstruct() {
    constexpr uint32_t TimeoutMs = 3000;

    return Boundary([&] {
        Client client = Client::Make<IApplicationFactory089>(Locator(), 0, 100, 0, 0);
        const FilterRecipe mount = {.blocking = true,
                                    .function = file_function::MountVolume,
                                    .timeout = TimeoutMs,
                                    .action = filter_action::AskHandler};
        Submit(*client.interceptor, mount, this);
        m_client = std::move(client);
    });
}

void DeviceNameCache::Close() noexcept {
    const Client client = std::move(m_client);
    if (client.interceptor && Failed(client.interceptor->RemoveAllFilters(this)))
        client.interceptor->DetachHandler(this);
}

bool DeviceNameCache::Lookup(std::wstring_view kernelName, std::wstring_view& devicePart, wstring_t& dosName,
                             Generation& generation) {
    const oxa::CriticalSection::Guard guard(m_lock);
    if (!m_filled) {
        Fill();
        // Only now: a reading that has failed part-way is done again at the next lookup.
        m_filled = true;
    }

    const DeviceNameEntry* entry = Find(kernelName);
    if (!entry) {
        generation = m_generation.Current();
        return false;
    }
    dosName.assign(entry->dosName);
    devicePart = kernelName.substr(0, DevicePrefix.size() + entry->deviceName.size());
    return true;
}

void DeviceNameCache::Add(std::wstring_view devicePart, std::wstring_view dosName, Generation generation) {
    const oxa::CriticalSection::Guard guard(m_lock);
    if (m_generation.IsCurrent(generation))
        AddEntry(devicePart, dosName);
}

void DeviceNameCache::Clear() noexcept {
    ZORV_TRACE(Warning) << "DeviceNameCache::Clear(): clear cache";
    const oxa::CriticalSection::Guard guard(m_lock);
    m_filled = false;
    m_entries.clear();
    m_generation.Advance();
}

ResultCode OXA_CALL DeviceNameCache::OnSyncEvent(IEvent089* event, uint32_t) {
    Clear();
    event->Reply(BasicVerdict::Allow);
    return result::Ok;
}

const DeviceNameCache::DeviceNameEntry* DeviceNameCache::Find(std::wstring_view kernelName) const noexcept {
    const std::wstring_view name = kernelName.substr(DevicePrefix.size());
    const auto entry = std::ranges::find_if(m_entries, [&](const DeviceNameEntry& row) {
        return name.size() == row.deviceName.size() ? StartsWithName(name, row.deviceName)
                                                    : StartsWithComponent(name, row.deviceName);
    });
    return entry != m_entries.end() ? &*entry : nullptr;
}

void DeviceNameCache::AddEntry(std::wstring_view target, std::wstring_view dosName) {
    if (!StartsWithName(target, DevicePrefix) || Find(target))
        return;
    wstring_t deviceName(target.substr(DevicePrefix.size()));
    wstring_t name(dosName);
    m_entries.push_back({std::move(deviceName), std::move(name)});
}

void DeviceNameCache::Fill() {
    const wstring_t roots = ReadDriveRoots();
    for (const wchar_t* root = roots.begin(); root < roots.end() && *root; root += wcslen(root) + 1) {
        const wchar_t drive[] = {*root, L':', L'\0'};
        wchar_t target[MAX_PATH + 1] = {};
        if (GetDriveTypeW(root) != DRIVE_REMOTE && QueryDosDeviceW(drive, target, MAX_PATH))
            AddEntry(target, drive);
    }
}

} // namespace zorv
