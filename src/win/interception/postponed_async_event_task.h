#pragma once

#include "interception/async_event.h"
#include "interception/event_sinks.h"

#include <oxa/system/thread_manager.h>

namespace zorv {

/// Takes a postponed event to its handler once more, as its originator if the handler asked for that. It is in the pool
/// from the moment that the event is postponed, and waits there until the event's first delivery has ended.
class PostponedAsyncEventTask : public Component<oxa::IRunnable> {
public:
    PostponedAsyncEventTask(oxa::IServiceLocator* locator, IAsyncEventSink& sink, oxa::objptr_t<AsyncEvent> event)
        : Component(locator), m_sink(sink), m_event(std::move(event)) {}

    void OXA_CALL Run() override;

private:
    IAsyncEventSink& m_sink;
    oxa::objptr_t<AsyncEvent> m_event;
};

} // namespace zorv
