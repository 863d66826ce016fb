#include "sim/driver/port.h"

#include "sim/misuse.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// The statuses that a read of a port ends with, and the errors that the system makes of them.
constexpr DWORD Succeeded = 0;
constexpr DWORD Pending = 0x00000103;
constexpr DWORD Truncated = 0x80000005;    // STATUS_BUFFER_OVERFLOW
constexpr DWORD Disconnected = 0xC0000037; // STATUS_PORT_DISCONNECTED
constexpr DWORD Cancelled = 0xC0000120;    // STATUS_CANCELLED

struct StatusError {
    DWORD status;
    DWORD error;
};

constexpr StatusError ErrorsOfStatuses[] = {
    {Succeeded, ERROR_SUCCESS},
    {Truncated, ERROR_MORE_DATA},
    {Disconnected, ERROR_INVALID_HANDLE},
    {Cancelled, ERROR_OPERATION_ABORTED},
};

DWORD ErrorOf(DWORD status) {
    const auto* const row = std::ranges::find(ErrorsOfStatuses, status, &StatusError::status);
    if (row == std::end(ErrorsOfStatuses))
        Misuse("a read of a port has ended with a status of its own");
    return row->error;
}

HRESULT ResultOf(DWORD status) {
    return status == Succeeded ? S_OK : HRESULT_FROM_WIN32(ErrorOf(status));
}

} // namespace

DWORD ErrorOfRead(const OVERLAPPED& overlapped) {
    return ErrorOf(static_cast<DWORD>(overlapped.Internal));
}

Port::Port(std::wstring name, HANDLE& clientHandle) : m_name(std::move(name)) {
    // Any handle of the system's own that can be closed and waited for.
    clientHandle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!clientHandle)
        Misuse("the handle of a port cannot be made");
}

bool Port::Post(ByteView data, uint64_t messageId) {
    Bytes message;
    message.reserve(16 + data.size());
    message.U32(0).U32(0).U64(messageId).Append(data);

    const std::lock_guard guard(m_lock);
    if (m_disconnected || m_closed)
        return false;
    if (m_reads.empty()) {
        m_messages.push_back(std::move(message));
    } else {
        Complete(m_reads.front(), Succeeded, message);
        m_reads.pop_front();
    }
    return true;
}

void Port::Disconnect() {
    const std::lock_guard guard(m_lock);
    m_disconnected = true;
    m_messages.clear();
    EndReads(Disconnected, [](const PendingRead&) { return true; });
}

bool Port::IsDisconnected() const {
    const std::lock_guard guard(m_lock);
    return m_disconnected;
}

bool Port::IsOpen() const {
    const std::lock_guard guard(m_lock);
    return !m_disconnected && !m_closed;
}

size_t Port::WaitingMessages() const {
    const std::lock_guard guard(m_lock);
    return m_messages.size();
}

size_t Port::WaitingReads() const {
    const std::lock_guard guard(m_lock);
    return m_reads.size();
}

HRESULT Port::Read(void* buffer, DWORD size, OVERLAPPED* overlapped) {
    // Without an OVERLAPPED the read is the call's own; the low bit of its event keeps it off the completion port.
    const bool waits = !overlapped;
    OVERLAPPED own = {};
    const oxa::KernelHandle done(waits ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr);
    if (waits) {
        if (!done)
            return HRESULT_FROM_WIN32(GetLastError());
        own.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(done.Get()) | 1);
        overlapped = &own;
    }

    std::unique_lock guard(m_lock);
    if (m_disconnected || m_closed)
        return E_HANDLE;
    overlapped->Internal = Pending;
    overlapped->InternalHigh = 0;
    const PendingRead read = {buffer, size, overlapped};
    if (!m_messages.empty()) {
        const DWORD status = Complete(read, Succeeded, m_messages.front());
        m_messages.pop_front();
        // A message that is longer than the buffer has queued its completion like any other.
        return status == Truncated && !waits ? HRESULT_FROM_WIN32(ERROR_IO_PENDING) : ResultOf(status);
    }
    m_reads.push_back(read);
    if (!waits)
        return HRESULT_FROM_WIN32(ERROR_IO_PENDING);

    guard.unlock();
    WaitForSingleObject(done.Get(), INFINITE);
    return ResultOf(static_cast<DWORD>(own.Internal));
}

bool Port::Cancel(const OVERLAPPED* overlapped) {
    const std::lock_guard guard(m_lock);
    return EndReads(Cancelled, [&](const PendingRead& read) { return !overlapped || read.overlapped == overlapped; }) !=
           0;
}

void Port::Close() {
    const std::lock_guard guard(m_lock);
    m_closed = true;
    m_messages.clear();
    EndReads(Cancelled, [](const PendingRead&) { return true; });
}

bool Port::Join(HANDLE completionPort, ULONG_PTR key) {
    const std::lock_guard guard(m_lock);
    if (m_completionPort)
        return false;
    m_completionPort = completionPort;
    m_key = key;
    return true;
}

DWORD Port::Complete(const PendingRead& read, DWORD status, ByteView message) const {
    const DWORD size = std::min<size_t>(message.size(), read.size);
    if (size != 0)
        std::memcpy(read.buffer, message.data(), size);
    if (size < message.size())
        status = Truncated;

    // Once it is complete, the read is the client's, which may be using the OVERLAPPED for its next one already.
    OVERLAPPED* const overlapped = read.overlapped;
    const auto event = reinterpret_cast<uintptr_t>(overlapped->hEvent);
    overlapped->InternalHigh = size;
    overlapped->Internal = status;
    if (m_completionPort && !(event & 1))
        PostQueuedCompletionStatus(m_completionPort, size, m_key, overlapped);
    if (const auto signal = reinterpret_cast<HANDLE>(event & ~uintptr_t{1}))
        SetEvent(signal);
    return status;
}

template <class Matches>
size_t Port::EndReads(DWORD status, Matches matches) {
    size_t ended = 0;
    for (auto read = m_reads.begin(); read != m_reads.end();) {
        if (matches(*read)) {
            Complete(*read, status);
            read = m_reads.erase(read);
            ++ended;
        } else {
            ++read;
        }
    }
    return ended;
}

} // namespace sim
