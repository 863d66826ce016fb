#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

/// Ends the program when a case has not finished in time, so that a hang fails the test instead of stalling the run.
class Watchdog {
public:
    static constexpr DWORD LimitMs = 120'000;

    explicit Watchdog(std::string what) : m_finished(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        m_thread = std::thread([this, what = std::move(what)] {
            if (WaitForSingleObject(m_finished, LimitMs) == WAIT_OBJECT_0)
                return;
            std::fprintf(stderr, "%s has hung\n", what.c_str());
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        });
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        SetEvent(m_finished);
        m_thread.join();
        CloseHandle(m_finished);
    }

private:
    HANDLE m_finished;
    std::thread m_thread;
};
