#include "sim/host/configuration_services.h"

namespace sim {
namespace {

constexpr oxa::TypeDescriptor ConfigurationType = {0xe214a8e3, "ConfigurationData", 48, nullptr, nullptr};

struct Stream : CountedObject<oxa::IObject> {
    explicit Stream(zorv::ConfigurationData file) : content(std::move(file)) {}
    zorv::ConfigurationData content;
};

struct Reader : CountedObject<oxa::IObject> {
    explicit Reader(Stream& source) : stream(&source) {}
    oxa::objptr_t<Stream> stream;
};

} // namespace

ResultCode OXA_CALL ConfigurationServices::Open(const wchar_t* path, uint32_t access, uint32_t mode,
                                                oxa::IObject** stream) {
    if (failure.Strikes() || access != 1 || mode != 4)
        return result::Unexpected;
    if (onOpen)
        onOpen();
    const std::lock_guard guard(m_lock);
    const auto file = m_files.find(path);
    if (file == m_files.end())
        return result::FileNotFound;
    *stream = Make<Stream>(file->second).detach();
    return result::Ok;
}

ResultCode OXA_CALL ConfigurationServices::GetMetaInfo(uint32_t typeId, const oxa::TypeDescriptor** type) {
    if (failure.Strikes() || typeId != ConfigurationType.id)
        return result::Unexpected;
    *type = &ConfigurationType;
    return result::Ok;
}

ResultCode OXA_CALL ConfigurationServices::CreateReader(oxa::IObject* stream, uint32_t mode, oxa::IObject** reader) {
    if (failure.Strikes() || mode != 1)
        return result::Unexpected;
    *reader = Make<Reader>(dynamic_cast<Stream&>(*stream)).detach();
    return result::Ok;
}

ResultCode OXA_CALL ConfigurationServices::Deserialize(void* record, oxa::IObject* reader,
                                                       const oxa::TypeDescriptor* type) {
    if (type != &ConfigurationType)
        return result::InvalidType;
    const zorv::ConfigurationData& source = dynamic_cast<Reader&>(*reader).stream->content;
    auto& target = *static_cast<zorv::ConfigurationData*>(record);
    try {
        target.services.assign(source.services);
        target.systems.assign(source.systems);
        if (failure.Strikes())
            return result::Unexpected;
        for (const zorv::ArgumentList& list : source.argumentLists) {
            target.argumentLists.push_back(
                {list.id, decltype(list.arguments)(list.arguments, target.argumentLists.get_allocator())});
        }
        return result::Ok;
    } catch (const std::bad_alloc&) {
        return result::OutOfMemory;
    }
}

void ConfigurationServices::Store(const std::wstring& path, zorv::ConfigurationData content) {
    const std::lock_guard guard(m_lock);
    m_files[path] = std::move(content);
}

zorv::SystemRecord CurrentSystem(uint32_t systemId) {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
    return {systemId,
            0,
            version.dwMajorVersion,
            version.dwMinorVersion,
            version.dwBuildNumber,
            version.wServicePackMajor,
            version.wServicePackMinor};
}

} // namespace sim
