#include "interception/user_file_name_cache.h"

#include <oxa/util/scope_exit.h>

namespace zorv {
namespace {

/// The raw parameter behind each slot, from `param_id::UserFileName` on.
constexpr uint32_t RawIds[] = {param_id::NormalizedName, param_id::DestinationName, param_id::VolumeName,
                               param_id::FirstExtraName, param_id::SecondExtraName};

} // namespace

UserFileNameCache::UserFileNameCache(oxa::IServiceLocator* locator, Unterminated unterminated)
    : m_mapper(locator), m_unterminated(unterminated) {}

void UserFileNameCache::Clear() noexcept {
    for (oxa::types::wstring_t& name : m_names)
        name.clear();
}

ResultCode UserFileNameCache::GetParameter(const qrt::ParameterList& parameters, uint32_t id, oxa::ByteView& value) {
    if (id == param_id::KernelFileName) {
        const ResultCode code = parameters.Find(param_id::NormalizedName, value);
        return oxa::Failed(code) ? parameters.Find(param_id::ObjectName, value) : code;
    }
    if (id < param_id::UserFileName || id > param_id::UserSecondExtraName)
        return parameters.Find(id, value);

    const uint32_t slot = id - param_id::UserFileName;
    const ResultCode code = GetUserFileNameParameter(parameters, RawIds[slot], m_names[slot], value);
    if (oxa::Failed(code) && id == param_id::UserFileName)
        return GetUserFileNameParameter(parameters, param_id::ObjectName, m_names[slot], value);
    return code;
}

ResultCode UserFileNameCache::GetUserFileNameParameter(const qrt::ParameterList& parameters, uint32_t rawId,
                                                       oxa::types::wstring_t& slot, oxa::ByteView& value) {
    const oxa::CriticalSection::Guard guard(m_lock);
    if (slot.empty()) {
        const ResultCode code = parameters.Find(rawId, value);
        if (oxa::Failed(code) || !Convert(value, slot))
            return code;
    }
    value = oxa::ViewBytes(slot.c_str(), (slot.size() + 1) * sizeof(wchar_t));
    return result::Ok;
}

bool UserFileNameCache::Convert(oxa::ByteView kernelName, oxa::types::wstring_t& slot) {
    // The copy is aligned and terminated, which the message's bytes need not be.
    m_kernelName.resize(kernelName.size() / sizeof(wchar_t));
    std::memcpy(m_kernelName.data(), kernelName.data(), m_kernelName.size() * sizeof(wchar_t));
    if (m_unterminated == Unterminated::AnswerAsStored && m_kernelName.view().find(L'\0') == std::wstring_view::npos)
        return false;

    oxa::ScopeExit dropPartialName([&] { slot.clear(); });
    oxa::objptr_t<IFileNameMapper> mapper;
    if (oxa::Failed(m_mapper.lock(mapper)) ||
        oxa::Failed(mapper->KernelFileName2UserFileName(m_kernelName.c_str(), slot)))
        return false;
    dropPartialName.Dismiss();
    return true;
}

} // namespace zorv
