#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

/// Runs one task of the library on a thread of the host's, and ends the program when the task does not give the thread
/// back as it went in: at the priority that it had, impersonating nobody, and with the last error that the host left.
void RunLent(const std::function<void()>& task);

/// Threads that end with their work. They are joined at the next start and at the latest when the object goes.
class FreshThreads {
public:
    FreshThreads() = default;
    FreshThreads(const FreshThreads&) = delete;
    FreshThreads& operator=(const FreshThreads&) = delete;
    ~FreshThreads();

    void Start(std::function<void()> work);

private:
    std::mutex m_lock;
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread::id> m_ended;
};

} // namespace sim
