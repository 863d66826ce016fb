#pragma once

#include "devices/volume_manager_handler.h"
#include "interception/filter_client.h"
#include "utils/cache_generation.h"
#include "utils/driver_component.h"

#include <oxa/system/handle.h>
#include <zorv/device.h>

#include <optional>
#include <vector>

namespace zorv::device {

class VolumeManager : public DriverComponent<IVolumeManager>, private VolumeChangeListener {
public:
    using DriverComponent::DriverComponent;
    ResultCode FinalConstruct();
    void FinalRelease();

    ResultCode OXA_CALL GetDeviceInstanceId(const wchar_t* volumeName,
                                            oxa::types::wstring_t& instanceId) const override;
    ResultCode OXA_CALL GetCdMediaInfo(const wchar_t* volumeName, CdMediaInfo& info) const override;
    ResultCode OXA_CALL GetVolumesInfo(oxa::types::vector_t<VolumeInfo>& volumes) const override;
    ResultCode OXA_CALL Reserved1() override { return result::NotImplemented; }
    ResultCode OXA_CALL Reserved2() override { return result::NotImplemented; }
    ResultCode OXA_CALL Reserved3() override { return result::NotImplemented; }

private:
    using Client = Registration<IApplication089, IInterceptor089>;

    struct VolumeCacheEntry {
        std::wstring volumeName; ///< without trailing separators
        std::wstring deviceInstanceId;
    };

    void RegisterClientApplication();
    void SetupVolumeFilter();
    void OnVolumesChanged() noexcept override;

    using Generation = CacheGeneration::Value;

    /// A miss gives the generation in which the id is to be resolved.
    std::optional<std::wstring> FindCachedInstanceId(std::wstring_view volumeName, Generation& generation) const;
    /// Drops an id resolved before a change of the volumes: it may be that of the volume's old disk.
    void AddCacheEntry(VolumeCacheEntry entry, Generation generation) const;
    std::wstring ResolveDeviceInstanceId(const std::wstring& volumeName) const;
    oxa::FileHandle OpenVolume(const std::wstring& volumeName) const;
    std::optional<VolumeInfo> ReadVolumeInfo(const std::wstring& name, oxa::IAllocator* allocator) const;

    mutable oxa::CriticalSection m_cacheLock;
    mutable std::vector<VolumeCacheEntry> m_cache;
    CacheGeneration m_generation;
    Client m_client;
    oxa::objptr_t<VolumeManagerHandler> m_handler;
};

} // namespace zorv::device
