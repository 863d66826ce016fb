#include "sim/driver/driver.h"

#include "sim/driver/clients.h"
#include "sim/misuse.h"

#include <fltuser.h>

#include <sstream>

namespace sim {
namespace {

constexpr uint32_t FileContextCommand = 6;

/// The names that a request goes by, the more exact one first.
std::array<uint32_t, 2> KeysOf(ByteView request) {
    const uint32_t command = U32At(request, 4);
    const bool hasSubCommand = command == FileContextCommand && request.size() >= 24;
    return {hasSubCommand ? FileContext(U32At(request, 20)) : command, command};
}

template <class Map>
typename Map::mapped_type* Find(Map& map, ByteView request) {
    for (const uint32_t key : KeysOf(request)) {
        if (const auto entry = map.find(key); entry != map.end())
            return &entry->second;
    }
    return nullptr;
}

ByteView View(const void* data, DWORD size) {
    return {static_cast<const uint8_t*>(data), size};
}

} // namespace

Driver::Driver(HMODULE client) {
    m_imports.push_back(SIM_REPLACE(client, FilterConnectCommunicationPort,
                                    [this](auto, LPCWSTR name, DWORD, LPCVOID, WORD, LPSECURITY_ATTRIBUTES,
                                           HANDLE* handle) { return Connect(name, handle); }));
    m_imports.push_back(SIM_REPLACE(
        client, FilterSendMessage,
        [this](auto, HANDLE handle, void* request, DWORD size, void* reply, DWORD capacity, DWORD* returned) {
            return Send(handle, View(request, size), {static_cast<uint8_t*>(reply), reply ? capacity : 0}, returned);
        }));
    m_imports.push_back(SIM_REPLACE(client, FilterGetMessage, [this](auto, auto... args) { return Read(args...); }));
    m_imports.push_back(SIM_REPLACE(client, FilterReplyMessage, [this](auto, HANDLE handle, void* reply, DWORD size) {
        return TakeReply(handle, View(reply, size));
    }));
    ReplaceSystemCalls(client);
    Use<Clients>();
}

void Driver::ReplaceSystemCalls(HMODULE client) {
    m_imports.push_back(SIM_REPLACE(
        client, CreateIoCompletionPort,
        [this](auto original, HANDLE file, HANDLE existing, ULONG_PTR key, DWORD threads) -> HANDLE {
            Port* const port = FindPort(file);
            if (!port)
                return original(file, existing, key, threads);
            const HANDLE completionPort = existing ? existing : original(INVALID_HANDLE_VALUE, nullptr, 0, threads);
            if (!completionPort)
                return nullptr;
            if (!port->Join(completionPort, key)) {
                if (!existing)
                    CloseHandle(completionPort);
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            const std::lock_guard guard(m_lock);
            m_completionPorts.insert(completionPort);
            return completionPort;
        }));
    // A port's failed read dequeues as a failure, which only the system can post.
    m_imports.push_back(SIM_REPLACE(client, GetQueuedCompletionStatus,
                                    [this](auto original, HANDLE completionPort, DWORD* size, ULONG_PTR* key,
                                           OVERLAPPED** overlapped, DWORD timeoutMs) {
                                        if (!original(completionPort, size, key, overlapped, timeoutMs))
                                            return FALSE;
                                        if (!*overlapped || !IsFailure(**overlapped))
                                            return TRUE;
                                        std::unique_lock guard(m_lock);
                                        if (!m_completionPorts.contains(completionPort))
                                            return TRUE;
                                        guard.unlock();
                                        SetLastError(ErrorOfRead(**overlapped));
                                        return FALSE;
                                    }));
    m_imports.push_back(
        SIM_REPLACE(client, CancelIoEx, [this](auto original, HANDLE handle, OVERLAPPED* overlapped) -> BOOL {
            Port* const port = FindPort(handle);
            if (!port)
                return original(handle, overlapped);
            if (port->Cancel(overlapped))
                return TRUE;
            SetLastError(ERROR_NOT_FOUND);
            return FALSE;
        }));
    m_imports.push_back(SIM_REPLACE(client, CloseHandle, [this](auto original, HANDLE handle) {
        std::unique_lock guard(m_lock);
        m_completionPorts.erase(handle);
        const auto entry = m_portsByHandle.find(handle);
        Port* const port = entry != m_portsByHandle.end() ? entry->second : nullptr;
        if (port)
            m_portsByHandle.erase(entry);
        guard.unlock();
        if (port)
            port->Close();
        return original(handle);
    }));
}

Driver::~Driver() {
    m_imports.clear();
    // A family goes before those that it uses.
    while (!m_familyOrder.empty())
        m_familyOrder.pop_back();
}

Driver::Handler Driver::On(uint32_t command, Handler handler) {
    const std::lock_guard guard(m_lock);
    const auto old = std::exchange(m_handlers[command], std::make_shared<Handler>(std::move(handler)));
    return old ? *old : [](Exchange&) { return InvalidFunction; };
}

void Driver::Answer(uint32_t command, Bytes reply, HRESULT hr) {
    On(command, [reply = std::move(reply), hr](Exchange& exchange) {
        std::copy_n(reply.begin(), std::min(reply.size(), exchange.room.size()), exchange.room.begin());
        exchange.returned = reply.size();
        return hr;
    });
}

void Driver::OnRead(std::function<HRESULT(Port&)> handler) {
    const std::lock_guard guard(m_lock);
    m_onRead = std::move(handler);
}

void Driver::OnReplyMessage(ReplyHandler handler) {
    const std::lock_guard guard(m_lock);
    m_onReplyMessage = std::move(handler);
}

void Driver::PutInBackground(uint32_t command) {
    const std::lock_guard guard(m_lock);
    m_background.insert(command);
}

void Driver::Fail(uint32_t command, HRESULT hr, uint32_t times, uint32_t skip) {
    const std::lock_guard guard(m_lock);
    m_faults[command] = {hr, times, skip, m_faults[command].replySize};
}

void Driver::Shorten(uint32_t command, uint32_t size) {
    const std::lock_guard guard(m_lock);
    m_faults[command].replySize = size;
}

void Driver::Heal(uint32_t command) {
    const std::lock_guard guard(m_lock);
    m_faults.erase(command);
}

std::vector<Bytes> Driver::Requests() const {
    const std::lock_guard guard(m_lock);
    std::vector<Bytes> requests = m_requests;
    std::erase_if(requests, [&](const Bytes& request) { return IsBackground(request); });
    return requests;
}

std::vector<Bytes> Driver::Requests(uint32_t command) const {
    const std::lock_guard guard(m_lock);
    std::vector<Bytes> requests;
    std::ranges::copy_if(m_requests, std::back_inserter(requests),
                         [&](const Bytes& request) { return std::ranges::count(KeysOf(request), command) != 0; });
    return requests;
}

std::vector<uint32_t> Driver::CommandsOf(bool background) const {
    const std::lock_guard guard(m_lock);
    std::vector<uint32_t> commands;
    commands.reserve(m_requests.size());
    for (const Bytes& request : m_requests) {
        if (IsBackground(request) == background)
            commands.push_back(U32At(request, 4));
    }
    return commands;
}

void Driver::ClearRequests() {
    const std::lock_guard guard(m_lock);
    m_requests.clear();
}

std::vector<Port*> Driver::Ports() const {
    const std::lock_guard guard(m_lock);
    std::vector<Port*> ports;
    ports.reserve(m_ports.size());
    for (const auto& port : m_ports)
        ports.push_back(port.get());
    return ports;
}

size_t Driver::OpenPorts() const {
    return std::ranges::count_if(Ports(), &Port::IsOpen);
}

Port& Driver::PortOf(HANDLE handle) const {
    Port* const port = FindPort(handle);
    if (!port)
        Misuse("a filter-port call was made on a handle that is no port");
    return *port;
}

Port* Driver::FindPort(HANDLE handle) const {
    const std::lock_guard guard(m_lock);
    const auto entry = m_portsByHandle.find(handle);
    return entry != m_portsByHandle.end() ? entry->second : nullptr;
}

HRESULT Driver::Connect(const wchar_t* name, HANDLE* handle) {
    *handle = INVALID_HANDLE_VALUE;
    if (const HRESULT hr = m_connectResult; FAILED(hr))
        return hr;
    const std::lock_guard guard(m_lock);
    m_ports.push_back(std::make_unique<Port>(name, *handle));
    m_portsByHandle[*handle] = m_ports.back().get();
    return S_OK;
}

HRESULT Driver::Send(HANDLE handle, ByteView request, std::span<uint8_t> room, DWORD* returned) {
    if (request.size() < 16 || U32At(request, 0) != 1 || U64At(request, 8) != 0)
        Misuse("a request has no proper header");
    Exchange exchange{PortOf(handle), request, room};
    try {
        const HRESULT hr = Serve(exchange);
        *returned = exchange.returned;
        return hr;
    } catch (const std::exception& error) {
        Misuse((std::ostringstream() << "request " << Bytes(request) << ": " << error.what()).str());
    }
}

HRESULT Driver::Serve(Exchange& exchange) {
    std::unique_lock guard(m_lock);
    const bool background = IsBackground(exchange.request);
    ++(background ? m_backgroundRequestCount : m_requestCount);
    if (m_recording)
        m_requests.emplace_back(exchange.request);
    if (exchange.port.IsDisconnected())
        return E_HANDLE;
    if (!background && failure.Strikes())
        return E_FAIL;

    std::optional<uint32_t> replySize;
    if (Fault* fault = Find(m_faults, exchange.request)) {
        replySize = fault->replySize;
        if (fault->skip != 0) {
            --fault->skip;
        } else if (fault->times != 0) {
            --fault->times;
            return fault->hr;
        }
    }
    const auto* entry = Find(m_handlers, exchange.request);
    if (!entry)
        return InvalidFunction;
    const std::shared_ptr<Handler> handler = *entry;
    guard.unlock();

    if (!replySize)
        return (*handler)(exchange);

    Bytes scratch(exchange.room);
    Exchange whole{exchange.port, exchange.request, scratch};
    const HRESULT hr = (*handler)(whole);
    exchange.returned = SUCCEEDED(hr) ? std::min(whole.returned, *replySize) : whole.returned;
    std::copy_n(scratch.begin(), std::min(*replySize, scratch.size()), exchange.room.begin());
    return hr;
}

HRESULT Driver::Read(HANDLE handle, void* buffer, DWORD size, OVERLAPPED* overlapped) {
    Port& port = PortOf(handle);
    std::unique_lock guard(m_lock);
    const auto onRead = m_onRead;
    guard.unlock();
    if (const HRESULT hr = onRead ? onRead(port) : S_OK; FAILED(hr))
        return hr;
    return port.Read(buffer, size, overlapped);
}

HRESULT Driver::TakeReply(HANDLE handle, ByteView reply) {
    Port& port = PortOf(handle);
    std::unique_lock guard(m_lock);
    const ReplyHandler handler = m_onReplyMessage;
    guard.unlock();
    return handler ? handler(port, reply) : ERROR_FLT_NO_WAITER_FOR_REPLY;
}

} // namespace sim
