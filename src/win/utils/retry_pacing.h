#pragma once

#include <oxa/rtl/exception_message.h>
#include <oxa/rtl/trace.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <windows.h>

namespace zorv {

/// Paces a reader that tries again after each failure to read, so that a driver that has gone away, or memory that
/// stays short, neither takes a processor nor fills the host's log. One reader has one, for all that can fail it.
///
/// A run is a series of attempts that fail with the same result. Its first failure is traced; after that a record is
/// due at most once a minute and speaks for the attempts that failed since the last one. The pause between attempts
/// doubles from 10 ms to one second. A read that succeeds ends the run and the pauses.
class RetryPacing {
public:
    static constexpr DWORD FirstPauseMs = 10;
    static constexpr DWORD LongestPauseMs = 1000;
    static constexpr uint64_t RecordIntervalMs = 60'000;

    /// Counts a failed attempt. Empty when nothing is to be traced; else the number of attempts that failed since the
    /// last record, not counting this one: 0 for the first failure of a run.
    std::optional<uint32_t> Failed(int32_t failure, uint64_t nowMs = GetTickCount64()) noexcept {
        m_pauseMs = m_failing ? std::min(m_pauseMs * 2, LongestPauseMs) : FirstPauseMs;
        if (!m_failing || failure != m_failure) {
            m_failing = true;
            m_failure = failure;
            m_lastRecordMs = nowMs;
            m_unreported = 0;
            return 0;
        }
        if (nowMs - m_lastRecordMs < RecordIntervalMs) {
            ++m_unreported;
            return std::nullopt;
        }
        m_lastRecordMs = nowMs;
        return std::exchange(m_unreported, 0);
    }

    /// After a message was read: the next failure starts a new run.
    void Succeeded() noexcept {
        m_failing = false;
        m_pauseMs = 0;
    }

    /// How long to wait before the next attempt.
    DWORD PauseMs() const noexcept { return m_pauseMs; }

    /// Waits before the next attempt. True when `stop` was signalled first, or cannot be waited for.
    bool Pause(HANDLE stop) const noexcept {
        return m_pauseMs != 0 && WaitForSingleObject(stop, m_pauseMs) != WAIT_TIMEOUT;
    }

private:
    bool m_failing = false;
    int32_t m_failure = 0;
    uint64_t m_lastRecordMs = 0;
    uint32_t m_unreported = 0;
    DWORD m_pauseMs = 0;
};

/// Ends the record of a failure with the attempts that failed untraced since the last record of their run; the first
/// record of a run gets nothing.
struct UntracedFailures {
    uint32_t count;
};

inline oxa::TraceStream& operator<<(oxa::TraceStream& stream, UntracedFailures untraced) noexcept {
    if (untraced.count != 0)
        stream << std::dec << " (" << untraced.count << " more failures since the last record)";
    return stream;
}

template <oxa::Detailed E>
E&& operator<<(E&& error, UntracedFailures untraced) noexcept {
    if (untraced.count != 0)
        error << "(" << untraced.count << " more failures since the last record)";
    return std::forward<E>(error);
}

} // namespace zorv
