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

namespace zorv {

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
    void EndClientCalls() noexcept { m_listenerCalls.End(); }

private:
    class ListenerRunnable : public oxa::Uncounted<oxa::IRunnable> {
    public:
        explicit ListenerRunnable(FileMonitor088& monitor) noexcept : m_monitor(monitor) {}
        void OXA_CALL Run() override {
            const HostThreadScope hostThread;
            m_monitor.OstrelListenerThread();
        }

    private:
        FileMonitor088& m_monitor;
    };

    struct Changes {
        bool basesObsolete = false;
        std::span<const ChangeRecord> records = {};
    };

    ResultCode Start();
    ResultCode Stop();
    ResultCode StartSynchronized();
    void StopSynchronized();
    void AwaitListener();
    bool IsActive() const noexcept;
    bool OnListenerThread() const noexcept { return m_listenerCalls.IsCurrentThread(); }
    /// In a notification of this monitor, or of another one that notifies the same subscriber: the caller then holds
    /// what this listener may be waiting for, so a start, stop or release must not wait for the listener.
    bool InsideNotification() const noexcept;
    void ChangeState(ServiceState from, ServiceState to) noexcept { m_state.compare_exchange_strong(from, to); }

    void OstrelListenerThread() noexcept;
    Changes ReadChanges(std::span<uint8_t> buffer);
    void Deliver(const Changes& changes);
    /// Calls the subscribers unless the calls have ended, inside the gate; true when it did and a release there did not
    /// end them, so that the batch may be committed.
    template <class Call>
    bool Notify(const Call& call);
    void CommitRead(uint32_t count);

    template <class Send>
    HRESULT SendWithDbState(Send send) noexcept;

    /// Held for the whole of a start or stop, which waits for the listener: the listener never takes it.
    oxa::CriticalSection m_controlLock;
    std::atomic<ServiceState> m_state = ServiceState::NeverStarted;
    ListenerRunnable m_listener{*this};
    oxa::objptr_t<ISubscriber> m_subscribers;
    /// Of `m_subscribers`, from the construction on.
    NotificationGate m_gate;
    /// Held from the start of a listener until it has been awaited.
    oxa::objptr_t<oxa::IThreadProvider> m_threadProvider;
    oxa::KernelHandle m_listenerEnded;
    ClientCaller m_listenerCalls;
    QRT_CLIENT_CONTEXT* m_context = nullptr;
    std::atomic<uint32_t> m_dbState = 0;
    std::atomic<bool> m_stop = false;
};

} // namespace zorv
