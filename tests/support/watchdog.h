#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

/// Ends the program when a case hangs, so that a hang fails the test instead of stalling the run, and tells what hung.
class Watchdog {
public:
    static constexpr DWORD LimitMs = 120'000;

    /// For a case that has not finished within `LimitMs`, named `what`.
    explicit Watchdog(std::string what)
        : Watchdog([what = std::move(what), start = GetTickCount64()] {
              return GetTickCount64() - start > LimitMs ? what + " has hung\n" : std::string();
          }) {}
    /// As soon as `hang`, asked four times a second, tells of one: it answers what to print, or nothing.
    explicit Watchdog(std::function<std::string()> hang) : m_finished(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        m_thread = std::thread([this, hang = std::move(hang)] {
            while (WaitForSingleObject(m_finished, 250) == WAIT_TIMEOUT) {
                const std::string report = hang();
                if (report.empty())
                    continue;
                std::fputs(report.c_str(), stderr);
                std::fflush(stderr);
                TerminateProcess(GetCurrentProcess(), 3);
            }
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
