#pragma once

#include <windows.h>

namespace zorv {

/// Switches the WOW64 file-system redirection of a thread off and on in separate calls. The object keeps the saved
/// state, so each thread needs its own. A Windows without these functions counts as one without WOW64.
class Wow64Functions {
public:
    /// Throws `ZorvppException` when kernel32 is not found.
    Wow64Functions();

    bool IsWow64() const noexcept;
    /// Returns whether the redirection was switched off.
    bool DisableRedirection() noexcept;
    void RevertRedirection() const noexcept;

private:
    decltype(&IsWow64Process) m_isWow64Process;
    decltype(&Wow64DisableWow64FsRedirection) m_disable;
    decltype(&Wow64RevertWow64FsRedirection) m_revert;
    void* m_cookie = nullptr;
};

} // namespace zorv
