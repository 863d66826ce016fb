#pragma once

#include "sim/countdown.h"
#include "sim/host/host_object.h"

#include <oxa/system/serialization.h>
#include <zorv/hook_configuration.h>

#include <functional>
#include <map>
#include <mutex>

namespace sim {

/// The four services that read a record from a file. A file here has no bytes: it is the record itself.
class ConfigurationServices : public ScopedObject<oxa::IFileStreamFactory, oxa::IMetaInfoProvider,
                                                  oxa::IStorageReaderFactory, oxa::IDeserializer> {
public:
    ResultCode OXA_CALL Open(const wchar_t* path, uint32_t access, uint32_t mode, oxa::IObject** stream) override;
    ResultCode OXA_CALL GetMetaInfo(uint32_t typeId, const oxa::TypeDescriptor** type) override;
    ResultCode OXA_CALL CreateReader(oxa::IObject* stream, uint32_t mode, oxa::IObject** reader) override;
    /// When it fails, the record is half filled.
    ResultCode OXA_CALL Deserialize(void* record, oxa::IObject* reader, const oxa::TypeDescriptor* type) override;
    void OXA_CALL Reserved3() override { ReservedSlot(); }
    void OXA_CALL Reserved4() override { ReservedSlot(); }
    void OXA_CALL Reserved5() override { ReservedSlot(); }

    void Store(const std::wstring& path, zorv::ConfigurationData content);

    /// Fails one call of any of the four with `result::Unexpected`.
    Countdown failure;
    /// Runs at the start of each `Open`, on the caller's thread: what a host's own code may do while it serves one.
    std::function<void()> onOpen;

private:
    std::mutex m_lock;
    std::map<std::wstring, zorv::ConfigurationData> m_files;
};

/// The running Windows, as a configuration describes it.
zorv::SystemRecord CurrentSystem(uint32_t systemId);

} // namespace sim
