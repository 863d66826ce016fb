#pragma once

#include "sim/countdown.h"
#include "sim/driver/exchange.h"
#include "sim/windows/import_replacement.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <typeindex>

namespace sim {

/// Stands for one sub-command of the file-context request (command 6) wherever a command is asked for.
constexpr uint32_t FileContext(uint32_t subCommand) {
    return 0x6000'0000 | subCommand;
}

/// The driver behind the filter port of one module. One at a time.
///
/// The client's port handles are real handles, but the filter manager behind them is the driver's own (`Port`):
/// the system calls that the client makes on them, to join a completion port, to cancel, to close, and to dequeue
/// their completions, are the driver's too.
///
/// By itself it only registers clients. Each family of requests is a class that takes the driver in its constructor
/// and adds its handlers there; `Use` brings one in. A command without a handler fails. Handlers run on the sender's
/// thread with no lock held, so requests block side by side. One that reads past its request ends the program.
class Driver {
public:
    using Handler = std::function<HRESULT(Exchange&)>;
    using ReplyHandler = std::function<HRESULT(Port&, ByteView reply)>;

    /// Replaces the filter-port calls of `client`.
    explicit Driver(HMODULE client);
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    ~Driver();

    /// The family's one instance, made at its first use.
    template <class Family>
    Family& Use() {
        const std::lock_guard guard(m_familyLock);
        if (!m_families.contains(typeid(Family))) {
            m_familyOrder.push_back(std::make_shared<Family>(*this));
            m_families[typeid(Family)] = m_familyOrder.back().get();
        }
        return *static_cast<Family*>(m_families[typeid(Family)]);
    }

    // What the driver answers.

    /// Returns the handler that it replaces, so that a new one can wrap it.
    Handler On(uint32_t command, Handler handler);
    /// A fixed answer; as much of `reply` as fits is written, and its whole size is the count.
    void Answer(uint32_t command, Bytes reply = {}, HRESULT hr = S_OK);
    /// Runs before each `FilterGetMessage`; a failure is that call's result.
    void OnRead(std::function<HRESULT(Port&)> handler);
    /// Takes each `FilterReplyMessage`, reply header included.
    void OnReplyMessage(ReplyHandler handler);

    /// For a command that the library sends on its own time, whatever a test is doing. `failure` passes it over, and of
    /// what the driver has seen only `Requests(command)` and the two that name the background show it.
    void PutInBackground(uint32_t command);

    // How it misbehaves.

    /// After `skip` more good ones, the next `times` requests fail without reaching their handler.
    void Fail(uint32_t command, HRESULT hr, uint32_t times = UINT32_MAX, uint32_t skip = 0);
    /// Replies are cut to `size` bytes; the sender's buffer is untouched beyond them.
    void Shorten(uint32_t command, uint32_t size);
    /// Ends `Fail` and `Shorten` for the command.
    void Heal(uint32_t command);
    /// S_OK lets clients connect again.
    void RefuseConnections(HRESULT hr) { m_connectResult = hr; }

    /// Fails one request, whatever its command, with E_FAIL.
    Countdown failure;

    // What it has seen.

    /// Whole requests, oldest first, the failed ones too.
    std::vector<Bytes> Requests(uint32_t command) const;
    std::vector<Bytes> Requests() const;
    std::vector<uint32_t> Commands() const { return CommandsOf(false); }
    std::vector<uint32_t> BackgroundCommands() const { return CommandsOf(true); }
    void ClearRequests();
    /// For long runs: from now on requests are only counted.
    void StopRecording() { m_recording = false; }
    uint32_t RequestCount() const { return m_requestCount; }
    uint32_t BackgroundRequestCount() const { return m_backgroundRequestCount; }

    /// Every connection so far, oldest first. A port lives as long as the driver.
    std::vector<Port*> Ports() const;
    size_t OpenPorts() const;

private:
    struct Fault {
        HRESULT hr = S_OK;
        uint32_t times = 0;
        uint32_t skip = 0;
        std::optional<uint32_t> replySize;
    };

    HRESULT Connect(const wchar_t* name, HANDLE* handle);
    HRESULT Send(HANDLE handle, ByteView request, std::span<uint8_t> room, DWORD* returned);
    HRESULT Serve(Exchange& exchange);
    HRESULT Read(HANDLE handle, void* buffer, DWORD size, OVERLAPPED* overlapped);
    HRESULT TakeReply(HANDLE handle, ByteView reply);
    Port& PortOf(HANDLE handle) const;
    /// Null for a handle that is no port's.
    Port* FindPort(HANDLE handle) const;
    void ReplaceSystemCalls(HMODULE client);
    bool IsBackground(ByteView request) const { return m_background.contains(U32At(request, 4)); }
    std::vector<uint32_t> CommandsOf(bool background) const;

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Port>> m_ports;
    /// Of open handles only.
    std::map<HANDLE, Port*> m_portsByHandle;
    std::set<HANDLE> m_completionPorts;
    std::map<uint32_t, std::shared_ptr<Handler>> m_handlers;
    std::map<uint32_t, Fault> m_faults;
    std::set<uint32_t> m_background;
    std::function<HRESULT(Port&)> m_onRead;
    ReplyHandler m_onReplyMessage;
    std::vector<Bytes> m_requests;
    std::atomic<bool> m_recording = true;
    std::atomic<uint32_t> m_requestCount = 0;
    std::atomic<uint32_t> m_backgroundRequestCount = 0;
    std::atomic<HRESULT> m_connectResult = S_OK;

    std::recursive_mutex m_familyLock;
    std::map<std::type_index, void*> m_families;
    std::vector<std::shared_ptr<void>> m_familyOrder;

    std::vector<ScopedImport> m_imports;
};

} // namespace sim
