#pragma once

#include "sim/driver/driver.h"

#include <condition_variable>
#include <deque>
#include <set>

namespace sim {

/// The database of file changes, which each client opens and closes for itself. A read waits for an answer that was
/// queued, whichever client reads it; a client's close ends its own read, and its later reads fail until it opens the
/// database again.
class ChangeDatabase {
public:
    // The state word that each request answers with.
    static constexpr uint32_t OpenedState = 0x100;
    static constexpr uint32_t ReinitializedState = 0x200;
    static constexpr uint32_t CommittedState = 0x300;
    static constexpr uint32_t ClosedState = 0x400;

    /// `count` changes of the files from `firstFileId` on, each at the revision 1.
    static Bytes Batch(uint32_t count, uint64_t firstFileId = 1, uint32_t state = 0);

    explicit ChangeDatabase(Driver& driver);

    /// The answer to one read, whatever its bytes are.
    void Queue(Bytes reply, HRESULT hr = S_OK);

    /// A read is waiting, so the client has dealt with all that was queued.
    bool IsIdle() const;
    /// For any client whose connection stands.
    bool IsOpen() const;
    /// The clients that have it open, and of those the ones whose handle is closed or whose connection has ended.
    std::pair<size_t, size_t> Openings() const;
    /// The counts of the commits that were accepted.
    std::vector<uint32_t> Commits() const;

private:
    struct Answer {
        Bytes reply;
        HRESULT hr;
    };

    void SetOpen(const Port& client, bool open);
    HRESULT Read(Exchange& exchange);
    HRESULT Commit(Exchange& exchange);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Answer> m_answers;
    std::vector<uint32_t> m_commits;
    std::set<const Port*> m_openFor;
    bool m_readWaiting = false;
};

} // namespace sim
