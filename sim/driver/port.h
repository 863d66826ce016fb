#pragma once

#include "sim/bytes.h"

#include <oxa/system/handle.h>

#include <atomic>

namespace sim {

/// The driver's end of one connection. The client's handle is the other end of an overlapped message pipe, so
/// completion ports, cancellation and closing are the system's own.
class Port {
public:
    /// `clientHandle` belongs to the client from here on.
    Port(std::wstring name, HANDLE& clientHandle);

    /// The name that the client connected to.
    const std::wstring& Name() const { return m_name; }

    /// Queues one message behind the filter manager's 16-byte header. False when the connection has ended.
    bool Post(ByteView data, uint64_t messageId = 0);

    /// As when the driver unloads: pending and later reads and requests fail.
    void Disconnect();
    bool IsDisconnected() const { return m_disconnected; }

    /// Whether the connection stands and the client has not closed its handle.
    bool IsOpen() const;

private:
    std::wstring m_name;
    oxa::FileHandle m_pipe;
    std::atomic<bool> m_disconnected = false;
};

} // namespace sim
