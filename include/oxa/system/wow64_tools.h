#pragma once

// Switching off the file-system redirection that a 32-bit process has on 64-bit Windows. It is a state of the thread.

#include <oxa/rtl/result.h>

namespace oxa {

/// 0 under WOW64, `result::False` elsewhere, a failure when Windows did not tell. The first answer is kept.
ResultCode IsWow64() noexcept;

/// Both succeed and do nothing unless `IsWow64` answers 0.
ResultCode DisableFsRedirection(void** cookie) noexcept;
ResultCode RevertFsRedirection(void** cookie) noexcept;

class [[nodiscard]] Wow64FsRedirectionGuard {
public:
    /// Throws `CheckResultFailedException`.
    Wow64FsRedirectionGuard();
    Wow64FsRedirectionGuard(const Wow64FsRedirectionGuard&) = delete;
    Wow64FsRedirectionGuard& operator=(const Wow64FsRedirectionGuard&) = delete;
    ~Wow64FsRedirectionGuard() { RevertFsRedirection(&m_cookie); }

private:
    void* m_cookie = nullptr;
};

} // namespace oxa
