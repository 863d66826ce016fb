#include "files/file_monitor.h"

#include "driver_client/port.h"
#include "files/file_change_record.h"
#include "files/file_helpers.h"
#include "utils/bsod.h"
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

void FileMonitor088::FinalRelease() {
    if (!m_context)
        return;
    StopSynchronized();
    Boundary([&] {
        ThrowIfFailed(QRT_ClientUnregister(&m_context));
        ZORV_TRACE(Detail) << "FileMonitor088::FinalRelease()";
    });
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
    state = m_state;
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
    return OnListenerThread() || (m_gate.Id() && Notifying::IsOnCurrentThread(m_gate.Id()));
}

bool FileMonitor088::IsActive() const noexcept {
    const ServiceState state = m_state;
    return state == ServiceState::Starting || state == ServiceState::Running;
}

ResultCode FileMonitor088::Start() {
    if (InsideNotification())
        return IsActive() ? result::False : result::InvalidState;
    const oxa::CriticalSection::Guard guard(m_controlLock);
    if (IsActive())
        return result::False;

    m_state = ServiceState::Starting;
    const ResultCode code = StartSynchronized();
    // The new listener may have failed already.
    ChangeState(ServiceState::Starting, Succeeded(code) ? ServiceState::Running : ServiceState::Failed);
    return result::Ok;
}

ResultCode FileMonitor088::Stop() {
    if (InsideNotification())
        return result::InvalidState;
    const oxa::CriticalSection::Guard guard(m_controlLock);
    ChangeState(ServiceState::Running, ServiceState::Stopping);
    StopSynchronized();
    m_state = ServiceState::Stopped;
    return result::Ok;
}

ResultCode FileMonitor088::StartSynchronized() {
    return Boundary([&] {
        // One that has failed may still be telling the subscribers.
        AwaitListener();

        const uint32_t initCount = ++OstrelInitCount;
        uint32_t unused[2] = {};
        const HRESULT hr = SendWithDbState([&](uint32_t* state) {
            return QRT_Ostrel3_InitializeDiagEx(m_context, &userBufferState, &unused[0], &unused[1], state);
        });
        if (FAILED(hr)) {
            ZORV_TRACE(Error) << "FileMonitor088. QRT_Ostrel3_InitializeDiagEx failed. OstrelInitCount = " << initCount
                              << " userBufferState = " << userBufferState;
            GenerateBsod(Locator());
            throw HResultError(hr);
        }

        m_stop = false;
        ThrowIfError(oxa::CreateManualEvent(m_listenerEnded));
        oxa::objptr_t<oxa::IThreadProvider> provider;
        ThrowIfError(
            oxa::GetServiceOrThrow<oxa::IThreadManager>(Locator())->CreateThreadProvider(1, 0, provider.put()));
        ThrowIfError(provider->AcquireThread(&m_listener));
        m_threadProvider = std::move(provider);
        ZORV_TRACE(Detail) << "FileMonitor088 started";
    });
}

void FileMonitor088::StopSynchronized() {
    if (m_state == ServiceState::Stopped || m_state == ServiceState::NeverStarted)
        return;
    Boundary([&] {
        m_stop = true;
        const HRESULT hr = SendWithDbState([&](uint32_t* state) { return QRT_Ostrel3_Close(m_context, state); });
        if (FAILED(hr))
            ZORV_TRACE(Error) << "FileMonitor088 QRT_Ostrel3_Close failed ! hres = " << std::hex << hr;
        AwaitListener();
        ZORV_TRACE(Detail) << "FileMonitor088 stopped";
    });
}

void FileMonitor088::AwaitListener() {
    const oxa::objptr_t<oxa::IThreadProvider> provider = std::move(m_threadProvider);
    if (!provider)
        return;
    // The listener uses this object, so it must have ended even if the host's wait fails.
    const oxa::ScopeExit ownWait([&] { oxa::WaitInfinite(m_listenerEnded.Get()); });
    ThrowIfError(oxa::query_interface_cast<oxa::IWaitable>(provider)->Wait());
}

void FileMonitor088::OstrelListenerThread() noexcept {
    {
        const ClientCaller::Scope listening(m_listenerCalls);
        const ResultCode code = Boundary([&] {
            std::vector<uint8_t> buffer(qrt::ChangeBatchSize);
            while (!m_stop && !m_listenerCalls.HasEnded())
                Deliver(ReadChanges(buffer));
        });
        if (Failed(code)) {
            m_state = ServiceState::Failed;
            Boundary([&] { Notify([&] { m_subscribers->NotifyOther(); }); });
        }
    }
    oxa::SignalEvent(m_listenerEnded.Get());
}

FileMonitor088::Changes FileMonitor088::ReadChanges(std::span<uint8_t> buffer) {
    uint32_t returned = 0;
    const HRESULT hr = QRT_Ostrel3_Read(m_context, buffer.data(), &returned);
    if (m_stop)
        return {};
    ThrowIfFailed(hr);
    if (returned == 0)
        return {};

    oxa::ByteReader batch(buffer.first(std::min<size_t>(returned, buffer.size())));
    const auto head = batch.Read<qrt::ChangeBatchHead>();
    if (!head)
        throw ZorvppException(result::InvalidSize) << "The change batch has no head. size = " << returned;

    m_dbState = head->m_State;
    if (head->m_State & BasesObsolete) {
        const HRESULT res =
            SendWithDbState([&](uint32_t* state) { return QRT_Ostrel3_Reinitialize(m_context, state); });
        ZORV_TRACE(Detail) << "FileMonitor088. QRT_Ostrel3_Reinitialize. res = " << res;
        return {.basesObsolete = true};
    }

    const auto records = batch.Take(uint64_t{head->m_Count} * sizeof(ChangeRecord));
    if (!records) {
        throw ZorvppException(result::InvalidSize)
            << "The change batch is too short. count = " << head->m_Count << " size = " << returned;
    }
    return {.records = {reinterpret_cast<const ChangeRecord*>(records->data()), head->m_Count}};
}

void FileMonitor088::Deliver(const Changes& changes) {
    const uint32_t count = changes.records.size();
    ZORV_TRACE(Event) << "FileMonitor088. ostrel_db_status status = " << int{changes.basesObsolete};
    ZORV_TRACE(Event) << "FileMonitor088. changedFilesCount = " << count;
    for (uint32_t i = 0; i < count; ++i) {
        ZORV_TRACE(Event) << "changes i = " << i << " file id = " << changes.records[i].fileId
                          << " revision = " << changes.records[i].revision;
    }

    if (changes.basesObsolete) {
        ZORV_TRACE(Error) << "FileMonitor088. ostrel driver bases is obsolete";
        Notify([&] { m_subscribers->NotifyReset(); });
    } else if (count != 0 && Notify([&] { m_subscribers->NotifyChanges(changes.records.data(), count); })) {
        CommitRead(count);
    }
}

// The check and the call sit inside the gate, since a release inside another monitor's notification ends these calls
// on that monitor's listener.
template <class Call>
bool FileMonitor088::Notify(const Call& call) {
    const oxa::CriticalSection::Guard gate(m_gate.Lock());
    return m_listenerCalls.Make([&] {
        const Notifying notifying(m_gate.Id());
        call();
    }) && !m_listenerCalls.HasEnded();
}

void FileMonitor088::CommitRead(uint32_t count) {
    const HRESULT hr =
        SendWithDbState([&](uint32_t* state) { return QRT_Ostrel3_CommitRead(m_context, count, state); });
    if (FAILED(hr))
        ZORV_TRACE(Error) << "FileMonitor088. commit - QRT_Ostrel3_CommitRead failed. HRESULT = " << std::hex << hr;
}

} // namespace zorv
