#include "sim/driver/change_database.h"

namespace sim {

Bytes ChangeDatabase::Batch(uint32_t count, uint64_t firstFileId, uint32_t state) {
    Bytes batch = Words({0, count, state});
    for (uint32_t i = 0; i < count; ++i)
        batch.U32(0).U64(firstFileId + i).U32(1);
    return batch;
}

ChangeDatabase::ChangeDatabase(Driver& driver) {
    driver.On(0x44e, [this](Exchange& exchange) {
        if (exchange.request.size() != 56)
            return E_INVALIDARG;
        SetOpen(exchange.port, true);
        return exchange.Reply(Bytes(40).SetU32(28, OpenedState));
    });
    driver.On(0xae, [this](Exchange& exchange) {
        SetOpen(exchange.port, false);
        return exchange.Reply(Words({ClosedState, 0, 0}));
    });
    driver.Answer(0xab, Words({ReinitializedState, 0, 0}));
    driver.On(0xb1, [this](Exchange& exchange) { return Read(exchange); });
    driver.On(0xac, [this](Exchange& exchange) { return Commit(exchange); });
}

void ChangeDatabase::Queue(Bytes reply, HRESULT hr) {
    const std::lock_guard guard(m_lock);
    m_answers.push_back({std::move(reply), hr});
    m_changed.notify_all();
}

bool ChangeDatabase::IsIdle() const {
    const std::lock_guard guard(m_lock);
    return m_readWaiting && m_answers.empty();
}

bool ChangeDatabase::IsOpen() const {
    const std::lock_guard guard(m_lock);
    // A client's tracking ends with its connection, as the driver frees what it kept for a client that disconnects.
    return std::ranges::any_of(m_openFor, [](const Port* port) { return port->IsOpen(); });
}

std::pair<size_t, size_t> ChangeDatabase::Openings() const {
    const std::lock_guard guard(m_lock);
    return {m_openFor.size(), std::ranges::count_if(m_openFor, [](const Port* port) { return !port->IsOpen(); })};
}

std::vector<uint32_t> ChangeDatabase::Commits() const {
    const std::lock_guard guard(m_lock);
    return m_commits;
}

void ChangeDatabase::SetOpen(const Port& client, bool open) {
    const std::lock_guard guard(m_lock);
    if (open)
        m_openFor.insert(&client);
    else
        m_openFor.erase(&client);
    m_changed.notify_all();
}

HRESULT ChangeDatabase::Read(Exchange& exchange) {
    std::unique_lock guard(m_lock);
    const auto closed = [&] { return !m_openFor.contains(&exchange.port); };
    m_readWaiting = true;
    m_changed.wait(guard, [&] { return closed() || !m_answers.empty(); });
    m_readWaiting = false;
    if (closed())
        return Aborted;

    const Answer answer = std::move(m_answers.front());
    m_answers.pop_front();
    return FAILED(answer.hr) ? answer.hr : exchange.Reply(answer.reply);
}

HRESULT ChangeDatabase::Commit(Exchange& exchange) {
    const std::lock_guard guard(m_lock);
    if (!m_openFor.contains(&exchange.port))
        return Aborted;
    m_commits.push_back(exchange.U32(16));
    return exchange.Reply(Words({0, CommittedState, 0, 0}));
}

} // namespace sim
