#include "utils/wow64.h"

#include "utils/errors.h"

#include <oxa/system/system_function.h>

namespace zorv {

Wow64Functions::Wow64Functions() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (!kernel)
        throw LastError() << "GetModuleHandleW with kernel32 failed.";

    using oxa::FindSystemFunction;
    m_isWow64Process = FindSystemFunction<decltype(IsWow64Process)>(kernel, "IsWow64Process");
    m_disable = FindSystemFunction<decltype(Wow64DisableWow64FsRedirection)>(kernel, "Wow64DisableWow64FsRedirection");
    m_revert = FindSystemFunction<decltype(Wow64RevertWow64FsRedirection)>(kernel, "Wow64RevertWow64FsRedirection");
}

bool Wow64Functions::IsWow64() const noexcept {
    BOOL wow64 = FALSE;
    if (m_isWow64Process)
        m_isWow64Process(GetCurrentProcess(), &wow64);
    return wow64;
}

bool Wow64Functions::DisableRedirection() noexcept {
    return IsWow64() && m_disable && m_disable(&m_cookie);
}

void Wow64Functions::RevertRedirection() const noexcept {
    if (IsWow64() && m_revert)
        m_revert(m_cookie);
}

} // namespace zorv
