#pragma once

#include "driver_client/change_tracking_requests.h"
#include "utils/client_caller.h"
#include "utils/client_thread_mark.h"
#include "utils/component.h"
#include "utils/host_thread.h"

#include <oxa/system/critical_section.h>
#include <oxa/system/handle.h>
#include <oxa/system/spin_lock.h>
#include <oxa/system/thread_manager.h>
#include <zorv/file_monitor.h>

#include <optional>
#include <span>

namespace zorv {

class RetryPacing;

/// Lets one notification through at a time of all the monitors that notify the same subscriber, which may be the
/// host's own, so that a release inside one ends another's calls before it checks them. One a subscriber, shared by its
/// monitors: the gates of different subscribers never wait for one another.
class NotificationGate {
public:
    NotificationGate() noexcept = default;
    NotificationGate(const NotificationGate&) = delete;
    NotificationGate& operator=(const NotificationGate&) = delete;
    /// Frees the gate with its last share; it allocates nothing.
    ~NotificationGate();

    /// Takes a share of the subscriber's gate, made if it has none; once. Throws `std::bad_alloc`.
    void Join(const void* subscriber);
    /// Only once joined.
    oxa::CriticalSection& Lock() const noexcept;
    /// Stands for the gate in the marks of the threads that are inside it; null until joined.
    const void* Id() const noexcept { return m_shared; }

private:
    struct Shared;

    // The gates of the subscribers that monitors notify now, a few at most.
    static constinit inline oxa::StaticSpinLock lock;
    static constinit inline Shared* first = nullptr;

    Shared* m_shared = nullptr;
};

/// Has a driver client of its own, since the driver opens its change database for one client.
///
/// Each start has a listener run of its own. A stop ends its run's calls and closes change tracking; on a host thread
/// it then waits for the run, outside every lock, and on a thread that calls clients it leaves the run to finish the
/// call that runs, to be awaited by the next host thread's stop or by the destruction. A start never waits for such a
/// run.
class FileMonitor088 : public Component<IFileMonitor088> {
public:
    using Component::Component;
    ResultCode FinalConstruct();
    void FinalRelease();

    ResultCode OXA_CALL Control(ServiceRequest request) override;
    ResultCode OXA_CALL GetState(ServiceState& state) override;
    ResultCode OXA_CALL GetFileChangeInfoByIO(oxa::IIO* file, FileChangeInfo& info) override;
    ResultCode OXA_CALL GetFileChangeInfoByPath(const wchar_t* path, FileChangeInfo& info) override;

protected:
    /// On a thread that calls clients, inside a notification or not, the stop would wait for a listener that may be
    /// waiting for what a client holds there.
    bool DestroysElsewhere() const noexcept { return ClientThreadMark::IsOnCurrentThread(); }
    /// Batches that are not delivered stay uncommitted in the driver, for the next client.
    void EndClientCalls() noexcept;

private:
    struct ListenerRun;

    class ListenerRunnable : public oxa::Uncounted<oxa::IRunnable> {
    public:
        ListenerRunnable(FileMonitor088& monitor, ListenerRun& run) noexcept : m_monitor(monitor), m_run(run) {}
        void OXA_CALL Run() override {
            const HostThreadScope hostThread;
            m_monitor.OstrelListenerThread(m_run);
        }

    private:
        FileMonitor088& m_monitor;
        ListenerRun& m_run;
    };

    /// One start's listener and all that it reads, so that a run that a stop has left finishing its call keeps its own
    /// flags while the next start's run goes.
    struct ListenerRun {
        explicit ListenerRun(FileMonitor088& monitor) noexcept : runnable(monitor, *this) {}
        /// The listener has left the run and touches it no more; the host's thread may still hold the runnable.
        bool HasEnded() const noexcept;

        ListenerRunnable runnable;
        /// Set before the close is sent; the listener sends no request once it has seen it.
        std::atomic<bool> stop = false;
        /// The listener has ended on an error.
        std::atomic<bool> failed = false;
        ClientCaller calls;
        oxa::KernelHandle ended;
        /// Waited for before the run is freed.
        oxa::objptr_t<oxa::IThreadProvider> provider;
        // Under the control lock: the threads that wait for the run, and the next run that a stop has left.
        uint32_t waiters = 0;
        ListenerRun* next = nullptr;
    };

    struct Changes {
        bool basesObsolete = false;
        std::span<const ChangeRecord> records = {};
    };

    ResultCode Start();
    ResultCode Stop();
    ResultCode StartSynchronized();
    /// Under the control lock: ends the current run, if any, and closes change tracking unless the monitor is stopped
    /// or stopping already; true when it did.
    bool StopSynchronized() noexcept;
    /// Under the control lock: sends the close; a refused one is sent again by the next start, stop or release, and by
    /// a thread that waits for a run, since only the close ends the read that a stopped run may have left in the
    /// driver. `pacing` spares the trace of a close that keeps being refused.
    HRESULT CloseTracking(RetryPacing* pacing = nullptr) noexcept;
    /// With no lock held, on a thread that may wait: until `run`, counted among its waiters, has ended.
    void AwaitRun(ListenerRun& run) noexcept;
    /// With no lock held, on a thread that may wait: until every run that was stopped has ended; then frees those that
    /// have ended and that nobody waits for.
    void AwaitStoppedRuns() noexcept;
    void FreeEndedRuns() noexcept;
    /// Under the control lock. The listener never takes it, so its failure shows through its run.
    ServiceState CurrentState() const noexcept;
    /// Under the control lock: no call of the current run begins any more, and it sends no request after the close.
    void EndCurrentRun() noexcept;
    bool IsActive() const noexcept;
    /// In a notification of this monitor, or of another one that notifies the same subscriber: the caller then holds
    /// what this listener may be waiting for, so a start, stop or release must not wait for the listener.
    bool InsideNotification() const noexcept;

    void OstrelListenerThread(ListenerRun& run) noexcept;
    /// Nothing once the run has been stopped.
    std::optional<Changes> ReadChanges(ListenerRun& run, std::span<uint8_t> buffer);
    void Deliver(ListenerRun& run, const Changes& changes);
    /// Calls the subscribers unless the run's calls have ended, inside the gate; true when it did and a stop or release
    /// there did not end them, so that the batch may be committed.
    template <class Call>
    bool Notify(ListenerRun& run, const Call& call);
    void CommitRead(ListenerRun& run, uint32_t count);

    template <class Send>
    HRESULT SendWithDbState(Send send) noexcept;

    /// Never held while waiting for a listener or a subscriber's call: a thread that calls clients may need it.
    oxa::CriticalSection m_controlLock;
    /// One listener at a time reads the database: held around each of a run's requests but the close, and around a
    /// start's opening, so that a stopped run sends nothing once the next run has opened it. Nothing waits for a client
    /// under it.
    oxa::CriticalSection m_sessionLock;
    // Under the control lock.
    ServiceState m_state = ServiceState::NeverStarted;
    uint32_t m_starts = 0;
    /// The driver refused the last close.
    bool m_closeRefused = false;
    /// The run of the latest start, until a stop or the next start.
    ListenerRun* m_current = nullptr;
    /// Runs that a stop or a start has ended and that are not freed yet.
    ListenerRun* m_stopped = nullptr;

    oxa::objptr_t<ISubscriber> m_subscribers;
    /// Of `m_subscribers`, from the construction on.
    NotificationGate m_gate;
    QRT_CLIENT_CONTEXT* m_context = nullptr;
    std::atomic<uint32_t> m_dbState = 0;
};

} // namespace zorv
