#include "process_manager/process.h"

#include "process_manager/process_walk.h"

namespace system_interceptors::process_manager {

Process::Process(oxa::IServiceLocator* locator, const qrt::ProcessRecord& record) : Component(locator) {
    zorv::CopyCommonFields(m_information, record);
    m_information.value10 = record.value10;
    m_information.value14 = record.value14;
    m_information.value15 = record.value15;
    m_information.value17 = record.value17;
    m_information.startingUserId.assign(record.startingUserId);
    if (!record.digest.empty())
        m_digest.assign(record.digest.first(qrt::ProcessDigestSize));
}

ResultCode OXA_CALL Process::GetCommandLineW(oxa::types::wstring_t& commandLine) const {
    return Boundary([&] { commandLine.assign(m_information.commandLine.view()); });
}

ResultCode OXA_CALL Process::GetStartingDirectory(oxa::types::wstring_t& directory) const {
    return Boundary([&] { directory.assign(m_information.startingDirectory.view()); });
}

ResultCode OXA_CALL Process::GetImagePath(oxa::types::wstring_t& path) const {
    return Boundary([&] { path.assign(m_information.imagePath.view()); });
}

ResultCode OXA_CALL Process::GetStartingUserId(oxa::types::bytes_t& userId) const {
    return Boundary([&] { userId.assign(m_information.startingUserId); });
}

ResultCode OXA_CALL Process::GetDigest(oxa::types::bytes_t& digest) const {
    return Boundary([&] { digest.assign(m_digest); });
}

ResultCode OXA_CALL Process::GetInformation(ProcessInformation& information) const {
    return Boundary([&] {
        // Field by field, so that the caller's strings and vector keep their allocators.
        information.imagePath.assign(m_information.imagePath.view());
        information.startingDirectory.assign(m_information.startingDirectory.view());
        information.commandLine.assign(m_information.commandLine.view());
        information.startingUserId.assign(m_information.startingUserId);
        information.value1 = m_information.value1;
        information.value2 = m_information.value2;
        information.value14 = m_information.value14;
        information.value15 = m_information.value15;
        information.value10 = m_information.value10;
        information.value17 = m_information.value17;
        information.value6 = m_information.value6;
        information.extraValue = m_information.extraValue;
    });
}

} // namespace system_interceptors::process_manager
