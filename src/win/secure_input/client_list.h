#pragma once

#include "utils/client_caller.h"
#include "utils/client_thread_mark.h"
#include "utils/errors.h"

#include <oxa/system/critical_section.h>
#include <oxa/system/waitable.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace zorv {

/// The clients of a capture, by rising rank and then in the order of their registration.
///
/// No lock is held while a client is called, so a client may register or unregister in another capture's call, and
/// that capture's reader may wait for what the client holds: the lock guards the entries, and a pass marks the entry
/// that it calls.
template <class Client>
class ClientList {
public:
    void Add(Client* client, uint32_t rank = 0) {
        const oxa::CriticalSection::Guard guard(m_lock);
        const Key key{rank, ++m_registrations};
        m_entries.insert(std::ranges::upper_bound(m_entries, key, {}, &Entry::key), Entry{client, key});
    }

    /// Removes every entry of the client at once, so that no call of it begins once this has returned, and hands back
    /// the list's reference to it. The caller drops that once it holds no lock of its own, since the client's release
    /// may call back.
    ///
    /// A running call of the client may still be on its way: a host thread then waits for it with `AwaitCalls`, once it
    /// holds no lock that a client's thread may need.
    [[nodiscard]] oxa::objptr_t<Client> Remove(Client* client) noexcept {
        const oxa::CriticalSection::Guard guard(m_lock);
        const auto first = std::ranges::find(m_entries, client, [](const Entry& entry) { return entry.client.get(); });
        if (first == m_entries.end())
            return {};
        oxa::objptr_t<Client> kept = std::move(first->client);
        std::erase_if(m_entries, [&](const Entry& entry) { return !entry.client || entry.client.get() == client; });
        return kept;
    }

    /// After `Remove`, on a thread on which the library calls no client: waits until no call of the client runs, and
    /// the passes have dropped their references to it. A thread that calls clients does not wait, since the call may
    /// wait for what that thread holds; the pass drops its reference after the call.
    void AwaitCalls(Client* client) const noexcept {
        if (ClientThreadMark::IsOnCurrentThread())
            return;
        oxa::KernelHandle ended;
        // Without an event of its own, it looks again after a pause.
        const bool signalled = oxa::Succeeded(oxa::CreateManualEvent(ended));
        Waiter waiter{client, ended.Get()};
        for (;;) {
            {
                const oxa::CriticalSection::Guard guard(m_lock);
                if (!IsInCall(client)) {
                    Unlink(m_waiters, &waiter);
                    return;
                }
                if (signalled && !waiter.linked) {
                    waiter.next = m_waiters;
                    m_waiters = &waiter;
                    waiter.linked = true;
                }
                if (signalled)
                    ResetEvent(ended.Get());
            }
            if (signalled)
                WaitForSingleObject(ended.Get(), INFINITE);
            else
                Sleep(RetryPauseMs);
        }
    }

    bool Contains(Client* client) const noexcept {
        const oxa::CriticalSection::Guard guard(m_lock);
        return std::ranges::any_of(m_entries, [&](const Entry& entry) { return entry.client.get() == client; });
    }

    std::optional<uint32_t> LowestRank() const noexcept {
        const oxa::CriticalSection::Guard guard(m_lock);
        return m_entries.empty() ? std::nullopt : std::optional(m_entries.front().key.rank);
    }

    bool IsEmpty() const noexcept { return !LowestRank(); }

    /// Calls each client that is in the list when its turn comes, holding a reference to it for the call. A client's
    /// exception is only traced: if it ended the reader, the device would stay captured for nobody. The pass stops
    /// where `caller` has ended its calls.
    template <class Notify>
    void NotifyAll(oxa::ITracer* tracer, const ClientCaller& caller, Notify notify,
                   Where where = Where::current()) const noexcept {
        std::optional<Key> last;
        // A client registered during the pass, also one that has gone and come back, is called from the next pass on:
        // else it might get the same input twice.
        uint64_t registered = 0;
        {
            const oxa::CriticalSection::Guard guard(m_lock);
            registered = m_registrations;
        }
        for (;;) {
            Call call;
            oxa::objptr_t<Client> client;
            {
                const oxa::CriticalSection::Guard guard(m_lock);
                auto next = last ? std::ranges::upper_bound(m_entries, *last, {}, &Entry::key) : m_entries.begin();
                next = std::find_if(next, m_entries.end(),
                                    [&](const Entry& entry) { return entry.key.registration <= registered; });
                if (next == m_entries.end())
                    return;
                last = next->key;
                client = next->client;
                call.client = client.get();
                call.next = m_calls;
                m_calls = &call;
            }
            const bool made = caller.Make([&] {
                Boundary(
                    tracer, [&] { notify(*client); }, where);
            });
            // Dropped before the call counts as ended, so that a host thread's `Remove` keeps the last reference.
            client = nullptr;
            {
                const oxa::CriticalSection::Guard guard(m_lock);
                Unlink(m_calls, &call);
                for (const Waiter* waiter = m_waiters; waiter; waiter = waiter->next) {
                    if (waiter->client == call.client)
                        SetEvent(waiter->ended);
                }
            }
            if (!made)
                return;
        }
    }

private:
    static constexpr DWORD RetryPauseMs = 10;

    struct Key {
        uint32_t rank;
        uint64_t registration;

        friend auto operator<=>(const Key&, const Key&) = default;
    };

    struct Entry {
        oxa::objptr_t<Client> client;
        Key key;
    };

    /// A call that a pass makes, on the pass's stack.
    struct Call {
        Client* client = nullptr;
        Call* next = nullptr;
    };

    /// A thread that waits in `AwaitCalls`, on its stack.
    struct Waiter {
        Client* client;
        HANDLE ended;
        Waiter* next = nullptr;
        bool linked = false;
    };

    template <class Node>
    static void Unlink(Node*& first, const Node* node) noexcept {
        for (Node** link = &first; *link; link = &(*link)->next) {
            if (*link == node) {
                *link = node->next;
                return;
            }
        }
    }

    bool IsInCall(Client* client) const noexcept {
        for (const Call* call = m_calls; call; call = call->next) {
            if (call->client == client)
                return true;
        }
        return false;
    }

    mutable oxa::CriticalSection m_lock;
    std::vector<Entry> m_entries;
    uint64_t m_registrations = 0;
    mutable Call* m_calls = nullptr;
    mutable Waiter* m_waiters = nullptr;
};

} // namespace zorv
