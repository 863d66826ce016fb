#pragma once

#include "sim/driver/applications.h"
#include "sim/driver/clients.h"
#include "sim/driver/event.h"

#include <condition_variable>
#include <functional>

namespace sim {

/// A verdict or pre-verdict as the driver has received it.
struct Verdict {
    uint32_t Mark() const { return U32At(request, 20); }
    uint32_t CurrentIndex() const { return U32At(request, 28); }
    /// Of the valid entries only.
    std::vector<uint32_t> Flags() const;
    bool Has(uint32_t flag) const;
    bool Denies() const { return Has(0x4); }

    Bytes request;
};

/// Blocking events on the port of the application client; brings in `Applications`.
///
/// A reply with flag 0x80 gives the thread that sent it a real token. After request 0x401 events are held back until
/// the client queues a read again. Between `HoldBack` and `SendHeldBack` they are held back too, as when the thread
/// that raises them is slow to send them: their filters are those of the moment they are raised.
class Events {
public:
    /// Marks count up from here.
    static constexpr uint32_t FirstMark = 0x7001;

    explicit Events(Driver& driver);

    /// Returns the event's mark, or 0 when it names no filter and no blocking filter matches it.
    uint32_t Raise(Event event);
    /// Any bytes; the mark replaces their first four. The client reads up to 1080 and must ask for the rest.
    uint32_t RaiseBytes(Bytes message);

    /// Throws when no verdict comes, or for mark 0. What the client does after the verdict may still be going on.
    Verdict Await(uint32_t mark);
    Verdict Ask(const Event& event) { return Await(Raise(event)); }
    void HoldBack();
    void SendHeldBack();
    /// For long runs: drops what is kept of the event. Any further reply to it is a stray one.
    void Forget(uint32_t mark);

    std::vector<Verdict> PreVerdicts(uint32_t mark) const;
    /// Empty for an unknown mark.
    std::wstring FileNameOf(uint32_t mark) const;
    bool IsAnswered(uint32_t mark) const;
    size_t Unanswered() const;
    /// How many reads clients have queued so far.
    uint32_t Reads() const { return m_reads; }
    /// Replies that were refused: for an unknown mark, after the verdict, or with sizes that do not fit the message.
    uint32_t StrayReplies() const { return m_strayReplies; }

    /// Called with each message's mark just before the message goes to the client's port, also for one that was held
    /// back, under the lock that keeps the messages: it must not call back. Set it while no event is on its way.
    std::function<void(uint32_t mark)> onSend;

private:
    struct Message {
        Bytes data;
        std::wstring fileName;
        std::vector<Verdict> preVerdicts;
        std::optional<Verdict> verdict;
    };

    uint32_t Deliver(uint32_t mark, Bytes data, std::wstring fileName = {});
    void Post(uint32_t mark);
    HRESULT SendTail(Exchange& exchange);
    HRESULT TakeReply(Exchange& exchange, bool final);
    void Resume(const Port& port);

    Clients& m_clients;
    Applications& m_applications;
    std::atomic<uint32_t> m_nextMark = FirstMark;
    std::atomic<uint32_t> m_strayReplies = 0;
    std::atomic<uint32_t> m_reads = 0;

    mutable std::mutex m_lock;
    std::condition_variable m_answered;
    std::map<uint32_t, Message> m_messages;
    bool m_stopped = false;
    bool m_holding = false;
    std::vector<uint32_t> m_heldBack;
};

} // namespace sim
