#pragma once

#include "utils/component.h"

#include <oxa/util/byte_reader.h>
#include <zorv/event.h>

namespace zorv {

/// What all kinds of events share. `Interfaces` is the `oxa::Generations` of the kind's table; `Others` are tables
/// that the library alone asks for.
template <class Interfaces, class... Others>
class EventBase : public Component<Interfaces, Others...> {
public:
    using Component<Interfaces, Others...>::Component;

    ResultCode OXA_CALL GetSequenceNo(uint64_t& sequenceNo) const override {
        return this->Boundary([&] { sequenceNo = SequenceNo(); });
    }

protected:
    /// Throws when the event has no id, or one that is too short.
    uint64_t SequenceNo() const {
        const void* value = nullptr;
        uint32_t size = 0;
        ThrowIfError(this->GetParam(param_id::EventId, value, size));
        const auto sequenceNo = oxa::ReadAt<uint64_t>(oxa::ViewBytes(value, size));
        if (!sequenceNo)
            throw ZorvppException(result::Unexpected) << "event id size = " << size;
        return *sequenceNo;
    }

    /// The driver's function id as clients know it.
    FunctionID WithServiceId(FunctionID function) const noexcept {
        if (function.IsDynamicHook())
            function.minor = m_serviceId;
        return function;
    }

    /// Of a dynamic-hook event; else, or when the service is unknown, 0.
    uint32_t m_serviceId = 0;
};

/// Hands the outcome of a parameter look-up to the caller of `GetParam`.
inline ResultCode AnswerParameter(ResultCode code, const oxa::ByteView& found, const void*& value,
                                  uint32_t& size) noexcept {
    if (Succeeded(code)) {
        value = found.data();
        size = found.size();
    }
    return code;
}

/// Whether nobody else holds the object, so that it can serve the next event.
template <class T>
bool IsOnlyHolder(const oxa::objptr_t<T>& object) noexcept {
    object->AddRef();
    return object->Release() == 1;
}

} // namespace zorv
