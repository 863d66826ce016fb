#pragma once

#include <zorv/event.h>

namespace zorv {

/// The events of an application's offline log, oldest first, as they were when the enumerator was made. One thread at
/// a time may call it.
///
/// Its events only describe themselves, answer `result::NotSupported` to everything else, and outlive the enumerator.
struct IEventEnumerator : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x82585e45;
    /// `result::False` at the end, with `event` untouched. A broken log gives `result::InvalidSize` and ends there;
    /// after any other failure the same event is tried again.
    virtual ResultCode OXA_CALL Next(IEvent085** event) = 0;
    virtual ResultCode OXA_CALL Reset() = 0;
};

} // namespace zorv
