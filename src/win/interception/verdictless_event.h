#pragma once

#include "interception/event_base.h"

namespace zorv {

/// An event that the driver does not wait for, and so has no verdict to give.
template <class Interfaces>
class VerdictlessEvent : public EventBase<Interfaces> {
public:
    using EventBase<Interfaces>::EventBase;

    bool OXA_CALL IsSynchronous() const final { return false; }

    ResultCode OXA_CALL Pend(uint32_t) final { return result::NotSupported; }
    ResultCode OXA_CALL AddReplyTargetVerdict(const TargetVerdict&) final { return result::NotSupported; }
    ResultCode OXA_CALL ResetReplyTargetVerdict(uint32_t) final { return result::NotSupported; }
    ResultCode OXA_CALL Reply(BasicVerdict::BasicVerdict) final { return result::NotSupported; }
    ResultCode OXA_CALL PreReply(BasicVerdict::BasicVerdict, uint32_t) final { return result::NotSupported; }
    ResultCode OXA_CALL PreReplyAndDeferHandlers(BasicVerdict::BasicVerdict, uint32_t) final {
        return result::NotSupported;
    }
};

} // namespace zorv
