#pragma once

#include "driver_client/process_records.h"
#include "utils/component.h"

#include <zorv/process.h>

namespace system_interceptors::process_manager {

class Process : public zorv::Component<IProcess> {
public:
    Process(oxa::IServiceLocator* locator, const qrt::ProcessRecord& record);

    ResultCode OXA_CALL GetValue1(uint32_t& value) override { return Give(value, m_information.value1); }
    ResultCode OXA_CALL GetValue14(uint64_t& value) override { return Give(value, m_information.value14); }
    ResultCode OXA_CALL GetValue2(uint32_t& value) override { return Give(value, m_information.value2); }
    ResultCode OXA_CALL GetValue15(uint64_t& value) override { return Give(value, m_information.value15); }
    ResultCode OXA_CALL GetValue6(uint64_t& value) override { return Give(value, m_information.value6); }
    ResultCode OXA_CALL GetCommandLineW(oxa::types::wstring_t& commandLine) const override;
    ResultCode OXA_CALL GetStartingDirectory(oxa::types::wstring_t& directory) const override;
    ResultCode OXA_CALL GetImagePath(oxa::types::wstring_t& path) const override;
    ResultCode OXA_CALL GetStartingUserId(oxa::types::bytes_t& userId) const override;
    ResultCode OXA_CALL GetValue10(uint64_t& value) override { return Give(value, m_information.value10); }
    ResultCode OXA_CALL GetValue17(uint32_t& value) override { return Give(value, m_information.value17); }
    ResultCode OXA_CALL GetExtraValue(uint32_t& value) override { return Give(value, m_information.extraValue); }
    ResultCode OXA_CALL GetDigest(oxa::types::bytes_t& digest) const override;
    ResultCode OXA_CALL GetInformation(ProcessInformation& information) const override;

private:
    template <std::integral T>
    static ResultCode Give(T& out, T value) noexcept {
        out = value;
        return oxa::result::Ok;
    }

    ProcessInformation m_information;
    oxa::types::bytes_t m_digest;
};

} // namespace system_interceptors::process_manager
