#pragma once

#include "sim/driver/driver.h"
#include "sim/driver/event.h"

#include <condition_variable>
#include <deque>
#include <variant>

namespace sim {

/// The logger channel: events that the driver does not wait for. Its requests are in the driver's background.
///
/// What is queued stays queued, also across a restart, until an enabled channel reads it. A read waits for that, and
/// is aborted when the channel is closed. Impersonating through a mark that is still out gives the sender a real token.
class Logger {
public:
    /// Marks count up from here.
    static constexpr uint64_t FirstMark = 0xa'0000'0001;

    explicit Logger(Driver& driver);

    /// Logs the event for each filter that it names, or else for each non-blocking filter that matches it, and returns
    /// the marks. The events of an application that is not registered go to its `OfflineLog`.
    std::vector<uint64_t> Raise(const Event& event);
    /// Any bytes, which come in one batch, together with what is queued next to them.
    void Post(Bytes records);
    /// One read gets this result, in its turn.
    void Interrupt(HRESULT hr);
    /// For a record that is posted.
    uint64_t NewMark();
    /// What is queued from here on waits, as when the driver is slow to hand it out, until `SendHeldBack`; its filters
    /// are those of the moment it was queued.
    void HoldBack();
    void SendHeldBack();

    /// Returns when everything queued has been read and the client asks for more: its handlers have then returned.
    /// Throws when that does not happen.
    void AwaitDelivery();

    /// The marks that have come back, in that order, each as often as it came. The client holds on to the mark of its
    /// latest event until the next one, or until it stops.
    std::vector<uint64_t> Acknowledged() const;

private:
    HRESULT ChangeState(bool needsOpen, bool open, bool enabled);
    HRESULT Read(Exchange& exchange);
    HRESULT FillBatch(Exchange& exchange);
    HRESULT Impersonate(uint64_t mark) const;
    void TakeMarks(ByteView marks);
    void Queue(std::variant<Bytes, HRESULT> item);

    Driver& m_driver;
    std::atomic<uint64_t> m_nextMark = FirstMark;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_enabled = false;
    bool m_reading = false;
    bool m_holding = false;
    std::deque<std::variant<Bytes, HRESULT>> m_queue;
    std::deque<std::variant<Bytes, HRESULT>> m_heldBack;
    std::vector<uint64_t> m_acknowledged;
};

} // namespace sim
