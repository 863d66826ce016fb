#include "files/file_monitor.h"

#include "driver_client/port.h"
#include "files/file_change_record.h"
#include "files/file_helpers.h"
#include "utils/bsod.h"
#include "utils/retry_pacing.h"
#include "utils/thread_scopes.h"

#include <oxa/rtl/property_access.h>
#include <oxa/system/waitable.h>
#include <oxa/util/scope_exit.h>

#include <memory>
#include <vector>

namespace zorv {
namespace {

constexpr uint32_t RegistrationValue = 0x14;
/// In the database's state word.
constexpr uint32_t BasesObsolete = 0x4;
constexpr uint32_t PseudoFileHandleProperty = 0x30c02017;

// For the trace of a failure, across all monitors. The driver is given the address of the second.
std::atomic<uint32_t> OstrelInitCount = 0;
uint32_t userBufferState = 0;

void* AllocateBlock(void*, uint32_t size, qrt::AllocationTag) noexcept {
    return std::malloc(size);
}

void FreeBlock(void*, void** block) noexcept {
    std::free(std::exchange(*block, nullptr));
}

/// Nothing for a file without a Windows handle.
std::optional<HANDLE> NativeHandleOf(oxa::IIO* file) {
    uint32_t value = 0;
    if (Failed(oxa::GetIoNativeHandle(file, &value)) || ULongToHandle(value) == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return ULongToHandle(value);
}

/// 0 for a file that the driver has not opened.
uint64_t GetPseudoFileHandleProperty(oxa::IIO* file) {
    oxa::objptr_t<oxa::IPropertyAccess> properties;
    oxa::VariantValue value;
    if (Failed(oxa::TryQueryInterface(file, properties)) ||
        Failed(properties->GetProperty(PseudoFileHandleProperty, &value)))
        return 0;
    // The host gives it the type of a native handle, and all eight bytes.
    if (value.Type() != oxa::VariantTypeCode::UInt32)
        throw oxa::BadCast();
    return value.Payload<uint64_t>();
}

/// Marks the gate that the calling thread is inside for a monitor's notification. A call from there into another
/// monitor of that gate holds what its listener may wait for.
using Notifying = ThreadMark<struct NotifyingKind>;
/// Marks a listener's thread with its monitor.
using Listening = ThreadMark<struct ListeningKind>;

template <class Key>
ResultCode Query(HRESULT (*request)(QRT_CLIENT_CONTEXT*, Key, uint32_t*, qrt::FileChangeRecord*) noexcept,
                 QRT_CLIENT_CONTEXT* context, Key file, FileChangeInfo& info) {
    return QueryFileChangeInfo(info, [&](auto... outputs) { return request(context, file, outputs...); });
}

} // namespace

struct NotificationGate::Shared {
    const void* subscriber;
    uint32_t shares = 1;
    Shared* next = nullptr;
    oxa::CriticalSection lock;
};

void NotificationGate::Join(const void* subscriber) {
    // Made before it is looked for, and freed after, so that nothing allocates or frees under the spin lock.
    auto made = std::make_unique<Shared>(subscriber);
    const oxa::StaticSpinLock::Guard guard(lock);
    for (Shared* gate = first; gate; gate = gate->next) {
        if (gate->subscriber == subscriber) {
            ++gate->shares;
            m_shared = gate;
            return;
        }
    }
    made->next = std::exchange(first, made.get());
    m_shared = made.release();
}

NotificationGate::~NotificationGate() {
    if (!m_shared)
        return;
    {
        const oxa::StaticSpinLock::Guard guard(lock);
        if (--m_shared->shares != 0)
            return;
        Shared** link = &first;
        while (*link != m_shared)
            link = &(*link)->next;
        *link = m_shared->next;
    }
    delete m_shared;
}

oxa::CriticalSection& NotificationGate::Lock() const noexcept {
    return m_shared->lock;
}

// A stop sends its request while the listener sends others, so each works on a copy of the word.
template <class Send>
HRESULT FileMonitor088::SendWithDbState(Send send) noexcept {
    uint32_t state = m_dbState;
    const HRESULT hr = send(&state);
    if (SUCCEEDED(hr))
        m_dbState = state;
    return hr;
}

bool FileMonitor088::ListenerRun::HasEnded() const noexcept {
    return WaitForSingleObject(ended.Get(), 0) == WAIT_OBJECT_0;
}

ResultCode FileMonitor088::FinalConstruct() {
    return Boundary([&] {
        m_subscribers = oxa::GetServiceOrThrow<ISubscriber>(Locator());
        m_gate.Join(m_subscribers.get());
        const HRESULT hr = QRT_ClientRegister(&m_context, AllocateBlock, RegistrationValue, FreeBlock, nullptr);
        if (FAILED(hr)) {
            ZORV_TRACE(Error) << "QRT_ClientRegister failed. OstrelInitCount = " << OstrelInitCount.load();
            GenerateBsod(Locator());
            throw HResultError(hr);
        }
        ZORV_TRACE(Detail) << "FileMonitor088 FinalConstruct()";
    });
}

// A last release on a thread that calls clients ends the calls there and destroys elsewhere, so this may wait.
void FileMonitor088::FinalRelease() {
    if (!m_context)
        return;
    bool stopped = false;
    {
        const oxa::CriticalSection::Guard guard(m_controlLock);
        stopped = StopSynchronized();
    }
    AwaitStoppedRuns();
    if (stopped)
        Boundary([&] { ZORV_TRACE(Detail) << "FileMonitor088 stopped"; });
    Boundary([&] {
        ThrowIfFailed(QRT_ClientUnregister(&m_context));
        ZORV_TRACE(Detail) << "FileMonitor088::FinalRelease()";
    });
}

void FileMonitor088::EndClientCalls() noexcept {
    const oxa::CriticalSection::Guard guard(m_controlLock);
    if (m_current)
        m_current->calls.End();
}

ResultCode OXA_CALL FileMonitor088::Control(ServiceRequest request) {
    switch (request) {
    case ServiceRequest::Start:
        return Start();
    case ServiceRequest::Stop:
    case ServiceRequest::Shutdown:
        return Stop();
    }
    return result::Ok;
}

ResultCode OXA_CALL FileMonitor088::GetState(ServiceState& state) {
    const oxa::CriticalSection::Guard guard(m_controlLock);
    state = CurrentState();
    return result::Ok;
}

ResultCode OXA_CALL FileMonitor088::GetFileChangeInfoByIO(oxa::IIO* file, FileChangeInfo& info) {
    if (!file)
        return result::InvalidArgument;
    return Boundary([&] {
        if (const auto handle = NativeHandleOf(file))
            return Query(QRT_Ostrel3_QueryFileByHandle, m_context, *handle, info);
        if (const uint64_t pseudoFile = GetPseudoFileHandleProperty(file))
            return Query(QRT_Ostrel3_QueryFileByPseudoFile, m_context, pseudoFile, info);

        oxa::objptr_t<IFileChangeInfoProvider> provider;
        return Succeeded(oxa::TryQueryInterface(file, provider)) ? provider->GetFileChangeInfo(info)
                                                                 : result::InterfaceNotSupported;
    });
}

ResultCode OXA_CALL FileMonitor088::GetFileChangeInfoByPath(const wchar_t* path, FileChangeInfo& info) {
    return Boundary([&] { return Query(QRT_Ostrel3_QueryFileByName, m_context, DosPath2NtPath(path).c_str(), info); });
}

bool FileMonitor088::InsideNotification() const noexcept {
    return Listening::IsOnCurrentThread(this) || (m_gate.Id() && Notifying::IsOnCurrentThread(m_gate.Id()));
}

ServiceState FileMonitor088::CurrentState() const noexcept {
    if ((m_state == ServiceState::Starting || m_state == ServiceState::Running) && m_current && m_current->failed)
        return ServiceState::Failed;
    return m_state;
}

bool FileMonitor088::IsActive() const noexcept {
    const ServiceState state = CurrentState();
    return state == ServiceState::Starting || state == ServiceState::Running;
}

ResultCode FileMonitor088::Start() {
    if (InsideNotification()) {
        const oxa::CriticalSection::Guard guard(m_controlLock);
        return IsActive() ? result::False : result::InvalidState;
    }
    // On a thread that calls clients, a listener that has failed may be waiting in its notice for what a client holds
    // there: its calls end, so that the notice, if it has not begun, does not come after the new run's changes.
    const bool mayWait = !ClientThreadMark::IsOnCurrentThread();
    if (mayWait) {
        ListenerRun* failed = nullptr;
        {
            const oxa::CriticalSection::Guard guard(m_controlLock);
            if (m_current && m_current->failed) {
                failed = m_current;
                ++failed->waiters;
            }
        }
        if (failed)
            AwaitRun(*failed);
    }
    {
        const oxa::CriticalSection::Guard guard(m_controlLock);
        if (IsActive())
            return result::False;
        EndCurrentRun();
        ++m_starts;
        m_state = ServiceState::Starting;
        m_state = Succeeded(StartSynchronized()) ? ServiceState::Running : ServiceState::Failed;
    }
    if (mayWait)
        FreeEndedRuns();
    return result::Ok;
}

ResultCode FileMonitor088::Stop() {
    if (InsideNotification())
        return result::InvalidState;
    // On a thread that calls clients, the listener may be waiting in its call for what a client holds there: the stop
    // ends its calls and leaves it to finish the one that runs.
    const bool mayWait = !ClientThreadMark::IsOnCurrentThread();
    bool stopped = false;
    uint32_t starts = 0;
    {
        const oxa::CriticalSection::Guard guard(m_controlLock);
        const bool running = CurrentState() == ServiceState::Running;
        stopped = StopSynchronized();
        starts = m_starts;
        m_state =
            mayWait && (running || m_state == ServiceState::Stopping) ? ServiceState::Stopping : ServiceState::Stopped;
    }
    if (mayWait) {
        AwaitStoppedRuns();
        const oxa::CriticalSection::Guard guard(m_controlLock);
        // Unless a start has come since.
        if (m_starts == starts)
            m_state = ServiceState::Stopped;
    }
    if (stopped)
        Boundary([&] { ZORV_TRACE(Detail) << "FileMonitor088 stopped"; });
    return result::Ok;
}

ResultCode FileMonitor088::StartSynchronized() {
    return Boundary([&] {
        auto run = std::make_unique<ListenerRun>(*this);
        ThrowIfError(oxa::CreateManualEvent(run->ended));

        const uint32_t initCount = ++OstrelInitCount;
        uint32_t unused[2] = {};
        // Else the stopped run's read would still hold the session, for as long as the driver sends nothing.
        if (m_closeRefused)
            ThrowIfFailed(CloseTracking());
        HRESULT hr = S_OK;
        {
            // A run that a stop has left may be in a request that the close has ended; it sends none after this.
            const oxa::CriticalSection::Guard session(m_sessionLock);
            hr = SendWithDbState([&](uint32_t* state) {
                return QRT_Ostrel3_InitializeDiagEx(m_context, &userBufferState, &unused[0], &unused[1], state);
            });
        }
        if (FAILED(hr)) {
            ZORV_TRACE(Error) << "FileMonitor088. QRT_Ostrel3_InitializeDiagEx failed. OstrelInitCount = " << initCount
                              << " userBufferState = " << userBufferState;
            GenerateBsod(Locator());
            throw HResultError(hr);
        }

        oxa::objptr_t<oxa::IThreadProvider> provider;
        ThrowIfError(
            oxa::GetServiceOrThrow<oxa::IThreadManager>(Locator())->CreateThreadProvider(1, 0, provider.put()));
        ThrowIfError(provider->AcquireThread(&run->runnable));
        run->provider = std::move(provider);
        m_current = run.release();
        ZORV_TRACE(Detail) << "FileMonitor088 started";
    });
}

bool FileMonitor088::StopSynchronized() noexcept {
    const ServiceState state = CurrentState();
    EndCurrentRun();
    if (state == ServiceState::Stopped || state == ServiceState::NeverStarted || state == ServiceState::Stopping) {
        if (m_closeRefused)
            CloseTracking();
        return false;
    }
    CloseTracking();
    return true;
}

HRESULT FileMonitor088::CloseTracking(RetryPacing* pacing) noexcept {
    const HRESULT hr = SendWithDbState([&](uint32_t* state) { return QRT_Ostrel3_Close(m_context, state); });
    m_closeRefused = FAILED(hr);
    if (SUCCEEDED(hr))
        return hr;
    const std::optional<uint32_t> unreported = pacing ? pacing->Failed(hr) : std::optional<uint32_t>(0);
    if (unreported) {
        Boundary([&] {
            ZORV_TRACE(Error) << "FileMonitor088 QRT_Ostrel3_Close failed ! hres = " << std::hex << hr
                              << UntracedFailures{*unreported};
        });
    }
    return hr;
}

void FileMonitor088::EndCurrentRun() noexcept {
    ListenerRun* const run = std::exchange(m_current, nullptr);
    if (!run)
        return;
    run->stop = true;
    run->calls.End();
    run->next = std::exchange(m_stopped, run);
}

void FileMonitor088::AwaitRun(ListenerRun& run) noexcept {
    // Only the close ends the run's read: while the driver refuses it, it goes again at the pace of a failing reader.
    RetryPacing pacing;
    for (;;) {
        {
            const oxa::CriticalSection::Guard guard(m_controlLock);
            if (m_closeRefused && pacing.PauseMs() != 0)
                CloseTracking(&pacing);
            if (!m_closeRefused)
                break;
            // The refusal that left the read has been traced: the first pause follows it.
            if (pacing.PauseMs() == 0)
                std::ignore = pacing.Failed(E_FAIL);
        }
        if (WaitForSingleObject(run.ended.Get(), pacing.PauseMs()) != WAIT_TIMEOUT)
            break;
    }
    oxa::WaitInfinite(run.ended.Get());
    const oxa::CriticalSection::Guard guard(m_controlLock);
    --run.waiters;
}

void FileMonitor088::AwaitStoppedRuns() noexcept {
    for (;;) {
        ListenerRun* running = nullptr;
        {
            const oxa::CriticalSection::Guard guard(m_controlLock);
            for (ListenerRun* run = m_stopped; run && !running; run = run->next) {
                if (!run->HasEnded())
                    running = run;
            }
            if (!running)
                break;
            ++running->waiters;
        }
        AwaitRun(*running);
    }
    FreeEndedRuns();
}

void FileMonitor088::FreeEndedRuns() noexcept {
    ListenerRun* ended = nullptr;
    {
        const oxa::CriticalSection::Guard guard(m_controlLock);
        for (ListenerRun** link = &m_stopped; *link;) {
            ListenerRun* const run = *link;
            if (run->waiters == 0 && run->HasEnded()) {
                *link = run->next;
                run->next = std::exchange(ended, run);
            } else {
                link = &run->next;
            }
        }
    }
    while (ListenerRun* const run = ended) {
        ended = run->next;
        // The host's thread holds the runnable until it has come back.
        Boundary([&] { ThrowIfError(oxa::query_interface_cast<oxa::IWaitable>(run->provider)->Wait()); });
        delete run;
    }
}

void FileMonitor088::OstrelListenerThread(ListenerRun& run) noexcept {
    {
        const Listening listening(this);
        const ClientCaller::Scope calling(run.calls);
        const ResultCode code = Boundary([&] {
            std::vector<uint8_t> buffer(qrt::ChangeBatchSize);
            while (!run.calls.HasEnded()) {
                const std::optional<Changes> changes = ReadChanges(run, buffer);
                if (!changes)
                    break;
                Deliver(run, *changes);
            }
        });
        if (Failed(code)) {
            run.failed = true;
            Boundary([&] { Notify(run, [&] { m_subscribers->NotifyOther(); }); });
        }
    }
    oxa::SignalEvent(run.ended.Get());
}

std::optional<FileMonitor088::Changes> FileMonitor088::ReadChanges(ListenerRun& run, std::span<uint8_t> buffer) {
    std::optional<HRESULT> reinitialized;
    Changes changes;
    {
        const oxa::CriticalSection::Guard session(m_sessionLock);
        if (run.stop)
            return std::nullopt;
        uint32_t returned = 0;
        const HRESULT hr = QRT_Ostrel3_Read(m_context, buffer.data(), &returned);
        // Ended by the close, or a batch read after it, which stays uncommitted.
        if (run.stop)
            return std::nullopt;
        ThrowIfFailed(hr);
        if (returned == 0)
            return changes;

        oxa::ByteReader batch(buffer.first(std::min<size_t>(returned, buffer.size())));
        const auto head = batch.Read<qrt::ChangeBatchHead>();
        if (!head)
            throw ZorvppException(result::InvalidSize) << "The change batch has no head. size = " << returned;

        m_dbState = head->m_State;
        if (head->m_State & BasesObsolete) {
            reinitialized =
                SendWithDbState([&](uint32_t* state) { return QRT_Ostrel3_Reinitialize(m_context, state); });
            changes.basesObsolete = true;
        } else {
            const auto records = batch.Take(uint64_t{head->m_Count} * sizeof(ChangeRecord));
            if (!records) {
                throw ZorvppException(result::InvalidSize)
                    << "The change batch is too short. count = " << head->m_Count << " size = " << returned;
            }
            changes.records = {reinterpret_cast<const ChangeRecord*>(records->data()), head->m_Count};
        }
    }
    if (reinitialized)
        ZORV_TRACE(Detail) << "FileMonitor088. QRT_Ostrel3_Reinitialize. res = " << *reinitialized;
    return changes;
}

void FileMonitor088::Deliver(ListenerRun& run, const Changes& changes) {
    const uint32_t count = changes.records.size();
    ZORV_TRACE(Event) << "FileMonitor088. ostrel_db_status status = " << int{changes.basesObsolete};
    ZORV_TRACE(Event) << "FileMonitor088. changedFilesCount = " << count;
    for (uint32_t i = 0; i < count; ++i) {
        ZORV_TRACE(Event) << "changes i = " << i << " file id = " << changes.records[i].fileId
                          << " revision = " << changes.records[i].revision;
    }

    if (changes.basesObsolete) {
        ZORV_TRACE(Error) << "FileMonitor088. ostrel driver bases is obsolete";
        Notify(run, [&] { m_subscribers->NotifyReset(); });
    } else if (count != 0 && Notify(run, [&] { m_subscribers->NotifyChanges(changes.records.data(), count); })) {
        CommitRead(run, count);
    }
}

// The check and the call sit inside the gate, since a release inside another monitor's notification ends these calls
// on that monitor's listener.
template <class Call>
bool FileMonitor088::Notify(ListenerRun& run, const Call& call) {
    const oxa::CriticalSection::Guard gate(m_gate.Lock());
    return run.calls.Make([&] {
        const Notifying notifying(m_gate.Id());
        call();
    }) && !run.calls.HasEnded();
}

void FileMonitor088::CommitRead(ListenerRun& run, uint32_t count) {
    HRESULT hr = S_OK;
    {
        const oxa::CriticalSection::Guard session(m_sessionLock);
        // A stop that came after the call leaves the batch uncommitted too.
        if (run.stop)
            return;
        hr = SendWithDbState([&](uint32_t* state) { return QRT_Ostrel3_CommitRead(m_context, count, state); });
    }
    if (FAILED(hr))
        ZORV_TRACE(Error) << "FileMonitor088. commit - QRT_Ostrel3_CommitRead failed. HRESULT = " << std::hex << hr;
}

} // namespace zorv
