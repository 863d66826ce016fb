#pragma once

#include "sim/bytes.h"

#include <oxa/system/handle.h>

#include <deque>
#include <mutex>

namespace sim {

/// The driver's end of one connection, kept in memory as the filter manager keeps it: a message waits for a read, and
/// a read for a message, oldest first.
///
/// A read is whole, its buffer and its OVERLAPPED's `Internal` and `InternalHigh` written, before its completion is
/// queued to the completion port that the client has joined the handle to, or before its event is set. A read lives
/// until it completes, whatever becomes of the thread that started it.
class Port {
public:
    /// `clientHandle` is a real handle, which belongs to the client from here on.
    Port(std::wstring name, HANDLE& clientHandle);
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    /// The name that the client connected to.
    const std::wstring& Name() const { return m_name; }

    /// Queues one message behind the filter manager's 16-byte header. False when the connection has ended.
    bool Post(ByteView data, uint64_t messageId = 0);

    /// As when the driver unloads: pending reads complete as disconnected, and later reads and requests fail.
    void Disconnect();
    bool IsDisconnected() const;

    /// Whether the connection stands and the client has not closed its handle.
    bool IsOpen() const;

    /// Messages that wait for a read.
    size_t WaitingMessages() const;
    /// Reads that wait for a message.
    size_t WaitingReads() const;

    // What the driver does for the filter-port calls and the system calls on the client's handle.

    /// `FilterGetMessage`. Without an OVERLAPPED the call waits.
    HRESULT Read(void* buffer, DWORD size, OVERLAPPED* overlapped);
    /// `CancelIoEx`: completes the waiting reads of `overlapped`, or all when it is null, as cancelled.
    bool Cancel(const OVERLAPPED* overlapped);
    /// The client has closed its handle: its waiting reads complete as cancelled.
    void Close();
    /// The client joins the handle to a completion port, once.
    bool Join(HANDLE completionPort, ULONG_PTR key);

private:
    struct PendingRead {
        void* buffer;
        DWORD size;
        OVERLAPPED* overlapped;
    };

    /// Under the lock, so that completions leave in the order of the messages. Returns the read's status.
    DWORD Complete(const PendingRead& read, DWORD status, ByteView message = {}) const;
    /// Completes every waiting read that `matches` with `status`.
    template <class Matches>
    size_t EndReads(DWORD status, Matches matches);

    const std::wstring m_name;
    mutable std::mutex m_lock;
    std::deque<Bytes> m_messages;
    std::deque<PendingRead> m_reads;
    HANDLE m_completionPort = nullptr;
    ULONG_PTR m_key = 0;
    bool m_disconnected = false;
    bool m_closed = false;
};

/// Whether a completed read has failed, as the system tells from its status.
inline bool IsFailure(const OVERLAPPED& overlapped) {
    return static_cast<LONG>(overlapped.Internal) < 0;
}

/// The error with which `GetQueuedCompletionStatus` returns FALSE for a port's failed read.
DWORD ErrorOfRead(const OVERLAPPED& overlapped);

} // namespace sim
