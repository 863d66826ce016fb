#pragma once

#include "utils/client_caller.h"
#include "utils/errors.h"

#include <oxa/system/critical_section.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace zorv {

/// The clients of a capture, by rising rank and then in the order of their registration.
template <class Client>
class ClientList {
public:
    void Add(Client* client, uint32_t rank = 0) {
        const oxa::CriticalSection::Guard guard(m_lock);
        m_entries.insert(std::ranges::upper_bound(m_entries, rank, {}, &Entry::rank), Entry{client, rank});
    }

    /// Removes every entry of the client, and hands back the list's last reference to it. The caller drops that once it
    /// holds no lock of its own, since the client's release may call back.
    [[nodiscard]] oxa::objptr_t<Client> Remove(Client* client) noexcept {
        const oxa::CriticalSection::Guard guard(m_lock);
        const auto first = std::ranges::find(m_entries, client, [](const Entry& entry) { return entry.client.get(); });
        if (first == m_entries.end())
            return {};
        oxa::objptr_t<Client> kept = std::move(first->client);
        std::erase_if(m_entries, [&](const Entry& entry) { return !entry.client || entry.client.get() == client; });
        return kept;
    }

    bool Contains(Client* client) const noexcept {
        const oxa::CriticalSection::Guard guard(m_lock);
        return std::ranges::any_of(m_entries, [&](const Entry& entry) { return entry.client.get() == client; });
    }

    std::optional<uint32_t> LowestRank() const noexcept {
        const oxa::CriticalSection::Guard guard(m_lock);
        return m_entries.empty() ? std::nullopt : std::optional(m_entries.front().rank);
    }

    bool IsEmpty() const noexcept { return !LowestRank(); }

    /// The lock is held throughout, so that a client is not in use once its `Remove` has returned. A client's
    /// exception is only traced: if it ended the reader, the device would stay captured for nobody. The pass stops
    /// where `caller` has ended its calls.
    template <class Notify>
    void NotifyAll(oxa::ITracer* tracer, const ClientCaller& caller, Notify notify,
                   Where where = Where::current()) const noexcept {
        const oxa::CriticalSection::Guard guard(m_lock);
        for (const Entry& entry : m_entries) {
            const auto call = [&] { notify(*entry.client); };
            if (!caller.Make([&] { Boundary(tracer, call, where); }))
                return;
        }
    }

private:
    struct Entry {
        oxa::objptr_t<Client> client;
        uint32_t rank;
    };

    mutable oxa::CriticalSection m_lock;
    std::vector<Entry> m_entries;
};

} // namespace zorv
