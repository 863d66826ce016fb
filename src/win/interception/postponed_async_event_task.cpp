#include "interception/postponed_async_event_task.h"

#include "interception/loop_thread_mark.h"
#include "interception/thread_token.h"
#include "utils/host_thread.h"

namespace zorv {

void OXA_CALL PostponedAsyncEventTask::Run() {
    const HostThreadScope hostThread;
    const LoopThreadMark loopThread;
    const TokenlessThreadMark tokenless;
    // Its mark is due when the task has run, however long the pool holds on to the task.
    const oxa::objptr_t<AsyncEvent> event = std::move(m_event);
    event->AwaitEndOfDelivery();

    // As on the blocking road, a call that was to run as the originator and cannot is told so.
    bool tokenMissed = false;
    if (event->WantsImpersonation()) {
        if (const ResultCode code = event->ImpersonateImmediately(); Failed(code)) {
            ZORV_TRACE(Warning) << "ImpersonateImmediately failed" << std::hex << code;
            tokenMissed = event->NoteTokenMissed();
            if (!tokenMissed)
                ZORV_TRACE(Error)
                    << "The postponed call runs without the originator's token, untold for want of memory";
        }
    }
    Boundary([&] { m_sink.ProcessAsyncEvent(*event, event->Filter(), &IEventHandler089::OnPostponedAsyncEvent); });
    if (const ResultCode code = event->Recycle(); Failed(code))
        ZORV_TRACE(Warning) << "RevertImpersonation failed !" << std::hex << code;
    if (tokenMissed)
        event->EndTokenMissed();
}

} // namespace zorv
