#include "sim/driver/port.h"

#include "sim/misuse.h"

namespace sim {

Port::Port(std::wstring name, HANDLE& clientHandle) : m_name(std::move(name)) {
    constexpr DWORD BufferSize = 16 << 20;
    static std::atomic<uint32_t> count = 0;

    const std::wstring pipe =
        L"\\\\.\\pipe\\zorv-port-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
    m_pipe.Reset(CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1,
                                  BufferSize, BufferSize, 0, nullptr));
    clientHandle = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!m_pipe || !SetNamedPipeHandleState(clientHandle, &mode, nullptr, nullptr))
        Misuse("the pipe of a port cannot be made");
}

bool Port::Post(ByteView data, uint64_t messageId) {
    Bytes message;
    message.reserve(16 + data.size());
    message.U32(0).U32(0).U64(messageId).Append(data);
    DWORD written = 0;
    return WriteFile(m_pipe.Get(), message.data(), message.size(), &written, nullptr);
}

void Port::Disconnect() {
    m_disconnected = true;
    DisconnectNamedPipe(m_pipe.Get());
}

bool Port::IsOpen() const {
    DWORD available = 0;
    return PeekNamedPipe(m_pipe.Get(), nullptr, 0, nullptr, &available, nullptr);
}

} // namespace sim
