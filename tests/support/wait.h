#pragma once

#include <windows.h>

/// Waits until another thread has made `condition` true. The limit only turns a hang into a failure:
/// `ASSERT_TRUE(WaitUntil([&] { return calls == 3; }));`
template <class Condition>
[[nodiscard]] bool WaitUntil(Condition condition) {
    constexpr ULONGLONG LimitMs = 60'000;

    const ULONGLONG start = GetTickCount64();
    while (!condition()) {
        if (GetTickCount64() - start > LimitMs)
            return false;
        Sleep(1);
    }
    return true;
}
