#pragma once

#include "interception/async_event.h"

namespace zorv {

/// An event from the offline log. It is long past, so it only describes itself.
class OfflineEvent : public VerdictlessEvent<oxa::Generations<IEvent089, IEvent085>> {
public:
    OfflineEvent(oxa::IServiceLocator* locator, oxa::objptr_t<AsyncEvent> inner)
        : VerdictlessEvent(locator), m_inner(std::move(inner)) {}

    ResultCode OXA_CALL GetInfo(EventInfo& info) const override { return m_inner->GetInfo(info); }
    ResultCode OXA_CALL GetSequenceNo(uint64_t& number) const override { return m_inner->GetSequenceNo(number); }
    ResultCode OXA_CALL GetFunctionId(FunctionID& id) const override { return m_inner->GetFunctionId(id); }
    ResultCode OXA_CALL GetParam(uint32_t id, const void*& value, uint32_t& size) const override {
        return m_inner->GetParam(id, value, size);
    }
    ResultCode OXA_CALL GetProcessingType(ProcessingType::ProcessingType& type) const override {
        return m_inner->GetProcessingType(type);
    }
    ResultCode OXA_CALL Postpone(bool) override { return m_inner->Postpone(false); }

    ResultCode OXA_CALL ImpersonateImmediately() override { return result::NotSupported; }
    ResultCode OXA_CALL IsImpersonating(bool&) const override { return result::NotSupported; }
    ResultCode OXA_CALL RevertImpersonation() override { return result::NotSupported; }
    ResultCode OXA_CALL SetUserPtrContext(void*) override { return result::NotSupported; }
    ResultCode OXA_CALL GetUserPtrContext(void*&) override { return result::NotSupported; }
    ResultCode OXA_CALL SetUserObjectContext(oxa::IObject*) override { return result::NotSupported; }
    ResultCode OXA_CALL GetUserObjectContext(oxa::IObject*&) override { return result::NotSupported; }

private:
    const oxa::objptr_t<AsyncEvent> m_inner;
};

} // namespace zorv
