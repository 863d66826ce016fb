#pragma once

#include "utils/component.h"

#include <oxa/system/critical_section.h>
#include <zorv/event.h>

namespace zorv::device {

struct VolumeChangeListener {
    virtual void OnVolumesChanged() noexcept = 0;
};

/// Passes the events of the volume filter on to the volume manager. It holds no reference to the manager, which holds
/// one to it.
class VolumeManagerHandler : public Component<IEventHandler089> {
public:
    VolumeManagerHandler(oxa::IServiceLocator* locator, VolumeChangeListener* volumeManager)
        : Component(locator), m_volumeManager(volumeManager) {}

    /// Throws `ZorvppException`.
    static oxa::objptr_t<VolumeManagerHandler> Create(oxa::IServiceLocator* locator,
                                                      VolumeChangeListener& volumeManager);

    /// On return the manager is not being called, and never will be again.
    void Detach() noexcept;

    ResultCode OXA_CALL OnSyncEvent(IEvent089*, uint32_t) override { return result::NotImplemented; }
    ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent089*, uint32_t) override { return result::NotImplemented; }
    /// After `Detach` it throws, for the dispatcher to trace.
    ResultCode OXA_CALL OnAsyncEvent(IEvent089* event, uint32_t filterId) override;
    ResultCode OXA_CALL OnPostponedAsyncEvent(IEvent089*, uint32_t) override { return result::NotImplemented; }
    /// The lost events may have told of a change: it counts as one. After `Detach` it throws too.
    ResultCode OXA_CALL OnDataLoss() override;

private:
    ResultCode PassOnChange();

    oxa::CriticalSection m_lock;
    VolumeChangeListener* m_volumeManager;
};

} // namespace zorv::device
