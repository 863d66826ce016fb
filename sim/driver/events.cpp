#include "sim/driver/events.h"

#include "sim/misuse.h"

namespace sim {
namespace {

constexpr size_t BlockCapacity = 1080;
constexpr size_t EntriesOffset = 32;
constexpr size_t EntrySize = 24;

/// The empty verdict, or one entry for each filter record.
bool Fits(const Exchange& reply, const Bytes& message) {
    const size_t size = reply.request.size();
    const uint32_t count = reply.U32(24);
    if (size != 16 + reply.U32(16))
        return false;
    if (size == EntriesOffset)
        return count == 0;
    const uint32_t records = U32At(message, 40);
    return size == EntriesOffset + EntrySize * records && count <= records && reply.U32(28) < count;
}

} // namespace

std::vector<uint32_t> Verdict::Flags() const {
    std::vector<uint32_t> flags(U32At(request, 24));
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i] = U32At(request, EntriesOffset + EntrySize * i + 4);
    return flags;
}

bool Verdict::Has(uint32_t flag) const {
    return std::ranges::any_of(Flags(), [&](uint32_t flags) { return flags & flag; });
}

Events::Events(Driver& driver) : m_clients(driver.Use<Clients>()), m_applications(driver.Use<Applications>()) {
    driver.On(0x411, [this](Exchange& exchange) { return SendTail(exchange); });
    driver.On(0x412, [this](Exchange& exchange) { return TakeReply(exchange, false); });
    driver.On(0x415, [this](Exchange& exchange) { return TakeReply(exchange, true); });
    driver.On(0x401, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        m_stopped |= &exchange.port == m_clients.ApplicationPort();
        return S_OK;
    });
    driver.OnRead([this](Port& port) {
        ++m_reads;
        Resume(port);
        return S_OK;
    });
}

uint32_t Events::Raise(Event event) {
    if (event.filters.empty()) {
        for (const auto& filter : m_applications.Matching(event.hookId, event.major, event.minor, event.processId)) {
            if (filter.IsBlocking())
                event.For({filter.appId, filter.id, filter.processingType & 1});
        }
    }
    if (event.filters.empty())
        return 0;
    const uint32_t mark = m_nextMark++;
    return Deliver(mark, event.Encode(mark), event.FileName());
}

uint32_t Events::RaiseBytes(Bytes message) {
    const uint32_t mark = m_nextMark++;
    return Deliver(mark, std::move(message.SetU32(0, mark)));
}

Verdict Events::Await(uint32_t mark) {
    std::unique_lock guard(m_lock);
    const auto entry = m_messages.find(mark);
    if (entry == m_messages.end())
        throw std::runtime_error("no filter has taken the event");
    const std::optional<Verdict>& verdict = entry->second.verdict;
    if (!m_answered.wait_for(guard, std::chrono::minutes(1), [&] { return verdict.has_value(); }))
        throw std::runtime_error("the event has got no verdict");
    return *verdict;
}

void Events::HoldBack() {
    const std::lock_guard guard(m_lock);
    m_holding = true;
}

void Events::SendHeldBack() {
    const std::lock_guard guard(m_lock);
    m_holding = false;
    if (!m_stopped) {
        for (const uint32_t mark : std::exchange(m_heldBack, {}))
            Post(mark);
    }
}

void Events::Forget(uint32_t mark) {
    const std::lock_guard guard(m_lock);
    m_messages.erase(mark);
}

std::vector<Verdict> Events::PreVerdicts(uint32_t mark) const {
    const std::lock_guard guard(m_lock);
    return m_messages.at(mark).preVerdicts;
}

std::wstring Events::FileNameOf(uint32_t mark) const {
    const std::lock_guard guard(m_lock);
    const auto entry = m_messages.find(mark);
    return entry != m_messages.end() ? entry->second.fileName : std::wstring();
}

bool Events::IsAnswered(uint32_t mark) const {
    const std::lock_guard guard(m_lock);
    return m_messages.at(mark).verdict.has_value();
}

size_t Events::Unanswered() const {
    const std::lock_guard guard(m_lock);
    return std::ranges::count_if(m_messages, [](const auto& entry) { return !entry.second.verdict; });
}

uint32_t Events::Deliver(uint32_t mark, Bytes data, std::wstring fileName) {
    const std::lock_guard guard(m_lock);
    m_messages[mark].data = std::move(data);
    m_messages[mark].fileName = std::move(fileName);
    if (m_stopped || m_holding)
        m_heldBack.push_back(mark);
    else
        Post(mark);
    return mark;
}

void Events::Post(uint32_t mark) {
    Port* const port = m_clients.ApplicationPort();
    if (!port)
        Misuse("an event was raised before an application client had registered");
    const ByteView data = m_messages[mark].data;
    if (onSend)
        onSend(mark);
    port->Post(data.first(std::min(data.size(), BlockCapacity)), mark);
}

void Events::Resume(const Port& port) {
    const std::lock_guard guard(m_lock);
    if (&port != m_clients.ApplicationPort())
        return;
    m_stopped = false;
    if (!m_holding) {
        for (const uint32_t mark : std::exchange(m_heldBack, {}))
            Post(mark);
    }
}

HRESULT Events::SendTail(Exchange& exchange) {
    const std::lock_guard guard(m_lock);
    const auto entry = m_messages.find(exchange.U32(16));
    if (exchange.request.size() != 24 || entry == m_messages.end() || exchange.U32(20) > entry->second.data.size())
        return E_INVALIDARG;
    return exchange.Reply(ByteView(entry->second.data).subspan(exchange.U32(20)));
}

HRESULT Events::TakeReply(Exchange& exchange, bool final) {
    const Verdict reply{Bytes(exchange.request)};
    const std::lock_guard guard(m_lock);
    const auto entry = m_messages.find(reply.Mark());
    if (entry == m_messages.end() || entry->second.verdict || !Fits(exchange, entry->second.data)) {
        ++m_strayReplies;
        return NotFound;
    }

    if (reply.Has(0x80) && !ImpersonateSelf(SecurityImpersonation))
        Misuse("the sender of a reply cannot be given a token");
    if (final) {
        entry->second.verdict = reply;
        m_answered.notify_all();
    } else {
        entry->second.preVerdicts.push_back(reply);
    }
    return S_OK;
}

} // namespace sim
