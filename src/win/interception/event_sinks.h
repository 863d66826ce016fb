#pragma once

// What the two message loops need of the dispatcher, which owns them.

#include "interception/filter_info.h"

namespace zorv {

class AsyncEvent;
class SyncEvent;
class SyncEventBackend;

class ISyncMessageSink {
public:
    /// Sends exactly one verdict for the back end's message. `event` is the calling thread's event object, or empty,
    /// and comes back as the one used last.
    virtual ResultCode DispatchSyncMessage(SyncEventBackend& backend, oxa::objptr_t<SyncEvent>& event) noexcept = 0;

protected:
    ~ISyncMessageSink() = default;
};

/// No exception of a handler comes out of these; a failure to lock or to allocate does.
class IAsyncEventSink {
public:
    /// Calls `operation` of the handler that the filter `id` has.
    virtual void ProcessAsyncEvent(AsyncEvent& event, const CompoundFilterId& id, HandlerOperation operation) = 0;
    virtual void NotifyDataLoss() = 0;
    /// As `IWalkContinuation::IsLetGo`, by the same judgement.
    virtual bool IsLetGo(const CompoundFilterId& id, const void* identity) noexcept = 0;

protected:
    ~IAsyncEventSink() = default;
};

} // namespace zorv
