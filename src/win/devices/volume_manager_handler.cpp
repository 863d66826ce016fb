#include "devices/volume_manager_handler.h"

namespace zorv::device {

oxa::objptr_t<VolumeManagerHandler> VolumeManagerHandler::Create(oxa::IServiceLocator* locator,
                                                                 VolumeChangeListener& volumeManager) {
    oxa::objptr_t<VolumeManagerHandler> handler;
    ThrowIfError(oxa::Construct(locator, handler, &volumeManager), "CreateInstance failed");
    return handler;
}

void VolumeManagerHandler::Detach() noexcept {
    const oxa::CriticalSection::Guard guard(m_lock);
    m_volumeManager = nullptr;
}

ResultCode OXA_CALL VolumeManagerHandler::OnAsyncEvent(IEvent089*, uint32_t) {
    return PassOnChange();
}

ResultCode OXA_CALL VolumeManagerHandler::OnDataLoss() {
    return PassOnChange();
}

ResultCode VolumeManagerHandler::PassOnChange() {
    const oxa::CriticalSection::Guard guard(m_lock);
    if (!m_volumeManager)
        throw ZorvppException(result::InvalidState) << "m_volumeManager == 0";
    m_volumeManager->OnVolumesChanged();
    return result::Ok;
}

} // namespace zorv::device
