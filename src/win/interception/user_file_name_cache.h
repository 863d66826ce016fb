#pragma once

#include "driver_client/event_message.h"

#include <oxa/rtl/weak_service_ptr.h>
#include <oxa/system/critical_section.h>
#include <zorv/name_mapper.h>

#include <array>

namespace zorv {

/// Answers the pseudo parameter ids of one event at a time, converting each file name once. Any thread may ask.
class UserFileNameCache {
public:
    /// What becomes of a kernel name whose parameter holds no terminator.
    enum class Unterminated { Convert, AnswerAsStored };

    /// Throws when the host gives no weak reference to the mapper.
    UserFileNameCache(oxa::IServiceLocator* locator, Unterminated unterminated);

    /// For the next event. The strings keep their memory.
    void Clear() noexcept;

    /// Any id but a pseudo id is looked up as it is. A name that cannot be converted is answered in kernel form.
    /// `value` is written on success only, and stays valid until `Clear`.
    ResultCode GetParameter(const qrt::ParameterList& parameters, uint32_t id, oxa::ByteView& value);

private:
    ResultCode GetUserFileNameParameter(const qrt::ParameterList& parameters, uint32_t rawId,
                                        oxa::types::wstring_t& slot, oxa::ByteView& value);
    bool Convert(oxa::ByteView kernelName, oxa::types::wstring_t& slot);

    const oxa::weak_service_ptr<IFileNameMapper> m_mapper;
    const Unterminated m_unterminated;
    oxa::CriticalSection m_lock;
    std::array<oxa::types::wstring_t, 5> m_names;
    oxa::types::wstring_t m_kernelName;
};

} // namespace zorv
