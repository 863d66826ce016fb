/*
 * Checks a thread's state around one task, and keeps track of short-lived threads. A thread is
 * entered in `m_threads` by its starter and puts its id into `m_ended` as its last step. A later
 * `Start` joins it then, or else the destructor does.
 */
#include "sim/host/lent_thread.h"

#include "sim/misuse.h"

#include <oxa/system/handle.h>

namespace sim {
namespace {

/// Not one that a call of the system leaves behind.
constexpr DWORD HostsLastError = 0x2000'4711;

} // namespace

void RunLent(const std::function<void()>& task) {
    const HANDLE thread = GetCurrentThread();
    const int priority = GetThreadPriority(thread);
    SetLastError(HostsLastError);
    task();

    // Read first, since the calls below may set the last error themselves.
    if (GetLastError() != HostsLastError)
        Misuse("a task has changed the last error of its host thread");
    if (GetThreadPriority(thread) != priority)
        Misuse("a task has left its host thread at another priority");
    // Opening the token fails on a thread that has none, so success means that it still
    // impersonates.
    if (oxa::KernelHandle token; OpenThreadToken(thread, TOKEN_QUERY, TRUE, token.Put()))
        Misuse("a task has left its host thread impersonating");
}

FreshThreads::~FreshThreads() {
    std::unique_lock guard(m_lock);
    auto threads = std::move(m_threads);
    // An ending thread needs the lock to report its id, so joining under it would deadlock.
    guard.unlock();
    for (auto& [id, thread] : threads)
        thread.join();
}

void FreshThreads::Start(std::function<void()> work) {
    // Held until the thread is in the map, so that even a quick one cannot report an id that `at`
    // does not find.
    const std::lock_guard guard(m_lock);
    // An ended thread has let go of the lock for the last time.
    for (const std::thread::id id : std::exchange(m_ended, {})) {
        m_threads.at(id).join();
        m_threads.erase(id);
    }
    std::thread thread([this, work = std::move(work)] {
        work();
        const std::lock_guard guard(m_lock);
        m_ended.push_back(std::this_thread::get_id());
    });
    const std::thread::id id = thread.get_id();
    m_threads.emplace(id, std::move(thread));
}

} // namespace sim
