#pragma once

#include "interception/filter_client.h"
#include "utils/cache_generation.h"

#include <oxa/system/critical_section.h>
#include <zorv/event.h>

#include <vector>

namespace zorv {

/// The DOS names of kernel devices. It reads the drive letters at the first lookup and forgets everything when a volume
/// is mounted. It is the handler of that event, so the dispatcher holds it too: its owner calls `Close`.
class DeviceNameCache : public Component<IEventHandler089> {
public:
    using Component::Component;

    ResultCode FinalConstruct();
    void Close() noexcept;

    using Generation = CacheGeneration::Value;

    /// `kernelName` begins with `\Device\`. A hit gives the leading part that names the device, and its DOS name; a
    /// miss gives the generation in which the system is to be asked.
    bool Lookup(std::wstring_view kernelName, std::wstring_view& devicePart, oxa::types::wstring_t& dosName,
                Generation& generation);
    /// The first name of a device stays. A name asked for before a mount is dropped: it may name the device's old
    /// drive.
    void Add(std::wstring_view devicePart, std::wstring_view dosName, Generation generation);
    void Clear() noexcept;

    ResultCode OXA_CALL OnSyncEvent(IEvent089* event, uint32_t filterId) override;
    ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent089*, uint32_t) override { return result::NotImplemented; }
    ResultCode OXA_CALL OnAsyncEvent(IEvent089*, uint32_t) override { return result::NotImplemented; }
    ResultCode OXA_CALL OnPostponedAsyncEvent(IEvent089*, uint32_t) override { return result::NotImplemented; }
    ResultCode OXA_CALL OnDataLoss() override { return result::NotImplemented; }

private:
    using Client = Registration<IApplication089, IInterceptor089>;

    struct DeviceNameEntry {
        oxa::types::wstring_t deviceName; ///< without `\Device\`
        oxa::types::wstring_t dosName;
    };

    // Under the lock.
    const DeviceNameEntry* Find(std::wstring_view kernelName) const noexcept;
    void AddEntry(std::wstring_view target, std::wstring_view dosName);
    void Fill();

    oxa::CriticalSection m_lock;
    std::vector<DeviceNameEntry> m_entries;
    bool m_filled = false;
    CacheGeneration m_generation;
    Client m_client;
};

} // namespace zorv
